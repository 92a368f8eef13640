// The diagnostic text forms of rows that hold key material: the key never
// shows. A record to write says only whether it is set; a stored row leaves
// the field out.

#include "data/local/tables/local_prekey_table.h"
#include "data/local/tables/message_table.h"
#include "data/local/tables/ratchet_session_table.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

// The rows below carry this one marker in their key fields, so finding it in a text form means
// that a key leaked.
const QString kSecret = QStringLiteral("SECRETKEY");

TEST(RowText, NoTextFormOfARowShowsKeyMaterial) {
    // For a session the whole state is key material: the marker sits inside it twice, so printing
    // any readable part of the JSON could show it.
    const QString state = QStringLiteral(R"({"rootKey":"SECRETKEY","selfPriv":"SECRETKEY"})");
    auto session = RatchetSessionEntryCompanion::insert(QStringLiteral("420111.d1"), state, 5);
    auto message = MessageEntryCompanion::insert(QStringLiteral("m1"), QStringLiteral("420111"),
                                                 QStringLiteral("420111"), QStringLiteral("hi"), 7);
    // The insert helper takes no content key, so it is set afterwards; noKeyYet skips this step
    // and its column stays absent.
    message.groupContentKey = std::optional<QString>(kSecret);
    MessageEntry storedMessage;
    storedMessage.id = QStringLiteral("m1");
    storedMessage.groupContentKey = kSecret;
    // Differs from storedMessage in the missing key alone. Both are expected to end in the same
    // text, so a stored row does not even tell whether it has a key.
    MessageEntry plainMessage = storedMessage;
    plainMessage.groupContentKey.reset();
    auto noKeyYet = MessageEntryCompanion::insert(QStringLiteral("m2"), QStringLiteral("c"), QStringLiteral("s"),
                                                  QStringLiteral("t"), 1);

    struct Case {
        const char *name;
        QString text;
        QString expected;
    };
    // These forms are short enough to compare whole, which also pins column order and the words
    // used for missing values: null in a stored row, absent in a row to write.
    const Case cases[] = {
        {"a stored session",
         RatchetSessionEntry{QStringLiteral("420111.d1"), state, 3, std::nullopt, 5}.toString(),
         QStringLiteral("RatchetSessionEntry(address: 420111.d1, version: 3, pendingInitialHeader: null, updatedAt: 5)")},
        {"a session to write", session.toString(),
         QStringLiteral("RatchetSessionEntryCompanion(address: 420111.d1, state: <redacted>, version: 1, "
                        "pendingInitialHeader: absent, updatedAt: 5, rowid: absent)")},
        {"a prekey to write",
         LocalPrekeyEntryCompanion::insert(QStringLiteral("onetime"), 1, QStringLiteral("pub"), kSecret, 5).toString(),
         QStringLiteral("LocalPrekeyEntryCompanion(kind: onetime, keyId: 1, publicKey: pub, privateKey: <redacted>, "
                        "signature: absent, createdAt: 5, rowid: absent)")},
        {"a stored prekey",
         LocalPrekeyEntry{QStringLiteral("onetime"), 1, QStringLiteral("pub"), kSecret, std::nullopt, 5}.toString(),
         QStringLiteral("LocalPrekeyEntry(kind: onetime, keyId: 1, publicKey: pub, signature: null, createdAt: 5)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, c.expected);
    }

    // Message rows list every other column; only the content key is held back.
    struct KeyCase {
        const char *name;
        QString text;
        QString ending;
    };
    // In the stored form arrivedUnsealed follows fileSizeBytes directly, where the form to write
    // has groupContentKey just before it; this ending therefore proves the field is left out.
    const KeyCase keyCases[] = {
        {"a stored message", storedMessage.toString(), QStringLiteral("fileSizeBytes: null, arrivedUnsealed: false)")},
        {"a message to write", message.toString(),
         QStringLiteral("groupContentKey: <redacted>, arrivedUnsealed: absent, rowid: absent)")},
        {"a stored message without a key", plainMessage.toString(),
         QStringLiteral("fileSizeBytes: null, arrivedUnsealed: false)")},
        {"a message to write without the key", noKeyYet.toString(),
         QStringLiteral("groupContentKey: absent, arrivedUnsealed: absent, rowid: absent)")},
    };
    for (const auto &c : keyCases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.text.endsWith(c.ending)) << c.text.toStdString();
        // The ending covers just the tail, so the whole text is searched as well, in case the key
        // shows up under an earlier column.
        EXPECT_FALSE(c.text.contains(kSecret));
    }
}

} // namespace
} // namespace velorin
