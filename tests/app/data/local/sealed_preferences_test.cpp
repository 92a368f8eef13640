/*
 * Checks a layer that seals preference values before they reach a JSON file, under a key kept in a
 * separate secure store. The fixture joins one Preferences and one fake store, and the tests look
 * from both sides: through the sealing layer, and straight into the preferences, the file's bytes
 * or the store's entries. Sealing is asynchronous, so settle has to be awaited before a written
 * value can be looked for in the preferences. A second instance over the same preferences and
 * store plays a later run of the app.
 */
#include "core/utils/preferences.h"
#include "data/local/sealed_preferences.h"
#include "support/fakes/fake_secure_storage.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <QFile>
#include <gtest/gtest.h>

namespace velorin {
namespace {

using namespace std::chrono_literals;

const QString kEntry = QString::fromLatin1(SealedPreferences::kSecureStoreEntry);
const QString kDraftKey = QStringLiteral("draft_420777123456");
// The emoji takes the round trip beyond ASCII. Searches of the file use the plain words "old
// mill", which look the same however the file encodes the emoji.
const QString kText = QStringLiteral("meet me at the old mill 🙂");

class SealedPreferencesTest : public test::TempDirTest {
protected:
    void SetUp() override {
        test::TempDirTest::SetUp();
        store = std::make_shared<test::FakeSecureStorage>();
        prefs = std::make_shared<Preferences>(tempPath(QStringLiteral("prefs.json")));
        sealed = makeSealed();
    }
    void TearDown() override {
        // A test that stops while the store is held would leave key requests waiting, and settle
        // with them, so the store is released first.
        store->release();
        test::waitFor(sealed->settle());
    }

    // Instances share the preferences and the store but no memory, so a new one has to get the key
    // from the store.
    std::unique_ptr<SealedPreferences> makeSealed() const {
        return std::make_unique<SealedPreferences>(prefs, store, SealedPreferences::Timing{200ms});
    }
    std::optional<QString> read(const QString &key) const { return test::waitFor(sealed->getString(key)); }
    void write(const QString &key, const QString &value) const {
        sealed->setString(key, value);
        test::waitFor(sealed->settle());
    }
    QByteArray fileBytes() const {
        // Preferences may still hold changes that are not on disk, so they are flushed before the
        // file is read. The checks are EXPECT because ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(prefs->flushNow());
        QFile file(prefs->filePath());
        // Nothing ever stored: no file at all.
        if (!file.exists()) return {};
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    std::shared_ptr<test::FakeSecureStorage> store;
    std::shared_ptr<Preferences> prefs;
    std::unique_ptr<SealedPreferences> sealed;
};

TEST_F(SealedPreferencesTest, AWrittenValueReadsBackButTheFileHoldsNoTextOfIt) {
    write(kDraftKey, kText);
    EXPECT_EQ(read(kDraftKey), kText);
    const QByteArray bytes = fileBytes();
    EXPECT_TRUE(bytes.contains(kDraftKey.toUtf8())) << "the key name stays as it is";
    EXPECT_FALSE(bytes.contains("old mill"));
    EXPECT_NE(prefs->getString(kDraftKey), kText);
    // Base64 turns each started group of 3 bytes into 4 characters: 32 bytes make 11 groups, so 44
    // characters.
    EXPECT_EQ(store->entries.value(kEntry).size(), 44) << "one 32-byte key, base64";

    auto again = makeSealed();
    EXPECT_EQ(test::waitFor(again->getString(kDraftKey)), kText) << "a later run opens it under the stored key";
    EXPECT_EQ(store->writeCount, 1) << "the key is made once";
}

// Equal sealed values would show anyone reading the file that a text had not changed.
TEST_F(SealedPreferencesTest, TheSameTextIsSealedDifferentlyEachTime) {
    write(kDraftKey, kText);
    const auto first = prefs->getString(kDraftKey);
    write(kDraftKey, kText);
    EXPECT_NE(prefs->getString(kDraftKey), first);
}

TEST_F(SealedPreferencesTest, AValueThatDoesNotOpenReadsAsAbsentAndIsDropped) {
    write(QStringLiteral("draft_1"), kText);
    const QString sealedOfOne = *prefs->getString(QStringLiteral("draft_1"));
    // The second case still opens under draft_1, so its failure here shows that a sealed value is
    // bound to the name it was stored under.
    const QString cases[] = {
        kText,                                    // left in the clear by an older version
        sealedOfOne,                              // moved from another key
        sealedOfOne.left(sealedOfOne.size() - 4), // cut short
        QStringLiteral("sealed1:not base64!"),
    };
    for (const QString &stored : cases) {
        // Goes around the sealing layer to plant the raw value. The log capture is new in each
        // round, so each bad value has to cause its own message.
        prefs->setString(kDraftKey, stored);
        test::LogCapture log;
        EXPECT_EQ(read(kDraftKey), std::nullopt) << stored.toStdString();
        // Reading has a side effect: the value that failed to open is removed, so the next read
        // finds nothing to try.
        EXPECT_FALSE(prefs->contains(kDraftKey)) << stored.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("does not open")));
        EXPECT_FALSE(log.contains(kText));
    }
    EXPECT_EQ(read(QStringLiteral("draft_1")), kText) << "the original stays";
}

TEST_F(SealedPreferencesTest, AValueSealedUnderALostKeyReadsAsAbsent) {
    write(kDraftKey, kText);
    store->entries.clear();
    // A fresh instance is needed, since it must ask the emptied store. Nothing is written
    // afterwards, so the read alone leads to the new key.
    auto afterLoss = makeSealed();
    EXPECT_EQ(test::waitFor(afterLoss->getString(kDraftKey)), std::nullopt);
    EXPECT_EQ(store->entries.value(kEntry).size(), 44) << "a new key replaces the lost one";
}

TEST_F(SealedPreferencesTest, AMalformedStoredKeyIsReplaced) {
    // Eight characters cannot be a 44-character key. It is planted before the first use, so it is
    // what the first key lookup finds.
    store->entries[kEntry] = QStringLiteral("c2hvcnQ=");
    write(kDraftKey, kText);
    EXPECT_EQ(read(kDraftKey), kText);
    EXPECT_NE(store->entries.value(kEntry), QStringLiteral("c2hvcnQ="));
}

TEST_F(SealedPreferencesTest, WithoutAStoreKeyNothingIsKeptAndNoKeyIsMade) {
    // A failed read is not the same as an empty store: the empty one gets a new key, while here a
    // new key could overwrite one that still seals older values.
    store->failReads = true;
    test::LogCapture log;
    write(kDraftKey, kText);
    EXPECT_FALSE(prefs->contains(kDraftKey)) << "never stored in the clear";
    EXPECT_FALSE(fileBytes().contains("old mill"));
    EXPECT_EQ(store->writeCount, 0) << "a failing store may still hold the key: none is made over it";
    EXPECT_TRUE(log.contains(QStringLiteral("cannot be sealed")));

    // The same instance is used on purpose: the failure must not be remembered.
    store->failReads = false;
    write(kDraftKey, kText);
    EXPECT_EQ(read(kDraftKey), kText) << "the key is asked for again at the next use";
}

TEST_F(SealedPreferencesTest, AKeyThatCannotBeKeptSealsNothing) {
    // Reading works and finds no key, but the new one cannot be saved. A value sealed under it
    // could not be opened in a later run, so the write is dropped.
    store->failWrites = true;
    write(kDraftKey, kText);
    EXPECT_FALSE(prefs->contains(kDraftKey));
}

TEST_F(SealedPreferencesTest, AWriteIsVisibleAtOnceAndTheNewestOfSeveralLands) {
    // Holding the store keeps the key from arriving, so the writes below pile up unsealed and the
    // read has to be answered from the waiting values.
    store->hold();
    sealed->setString(kDraftKey, QStringLiteral("a"));
    sealed->setString(kDraftKey, QStringLiteral("ab"));
    EXPECT_EQ(read(kDraftKey), QStringLiteral("ab")) << "before the key is even loaded";
    sealed->setString(QStringLiteral("draft_2"), QStringLiteral("x"));
    // The seal of draft_2 is still waiting for the key here; when it completes it must notice the
    // removal and not store its value.
    sealed->remove(QStringLiteral("draft_2"));
    store->release();
    test::waitFor(sealed->settle());
    EXPECT_EQ(read(kDraftKey), QStringLiteral("ab"));
    EXPECT_FALSE(prefs->contains(QStringLiteral("draft_2"))) << "a removal made later is not undone by the seal";
    EXPECT_EQ(store->writeCount, 1) << "writes waiting together share one key";
}

TEST_F(SealedPreferencesTest, ARemovalIsAtOnce) {
    write(kDraftKey, kText);
    sealed->remove(kDraftKey);
    // Checked without settling first, because a removal needs no key and so has nothing to wait
    // for.
    EXPECT_FALSE(prefs->contains(kDraftKey));
    EXPECT_EQ(read(kDraftKey), std::nullopt);
    EXPECT_EQ(read(QStringLiteral("never_written")), std::nullopt);
}

} // namespace
} // namespace velorin
