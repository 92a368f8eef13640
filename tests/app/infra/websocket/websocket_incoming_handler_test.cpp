#include "infra/websocket/websocket_incoming_handler.h"

#include "core/crypto/crypto_utils.h"
#include "core/crypto/encryption_key_manager.h"
#include "core/utils/preferences.h"
#include "infra/websocket/websocket_public_key_resolver.h"
#include "models/format_exception.h"
#include "models/message.h"
#include "support/fakes/fake_contact_repository.h"
#include "support/fakes/fake_incoming_session_cipher.h"
#include "support/fakes/fake_media_cache.h"
#include "support/fakes/fake_message_repository.h"
#include "support/fakes/fake_secure_storage.h"
#include "support/fakes/fixed_locale.h"
#include "support/fakes/manual_clock.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velorin {
namespace {

using Json = nlohmann::ordered_json;

const QString kOwnPhone = QStringLiteral("+420 777 123");
const qint64 kNow = 1700000000000;

// What the connection saw of one frame's handling.
struct Recorded {
    QList<qint64> downloads;
    QList<std::pair<QString, qint64>> seqs;
    QStringList remembered;
    QList<QStringList> notifications;
    QStringList gateAsked;
};

class IncomingHandlerTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        preferences = std::make_shared<Preferences>(tempPath(QStringLiteral("prefs.json")));
        resolver = std::make_shared<WebSocketPublicKeyResolver>(secureStorage);
        keyManager = std::make_shared<EncryptionKeyManager>(resolver, secureStorage, preferences);
        handler = std::make_unique<WebSocketIncomingHandler>(
            messages, contacts, mediaCache, keyManager, cipher, resolver, kOwnPhone, [this]() -> QCoro::Task<void> {
                ++shellLogouts;
                co_return;
            },
            std::make_shared<test::ManualClock>(kNow), std::make_shared<test::FixedLocale>(QLocale(QLocale::English)));
    }

    IncomingFrameContext context() {
        IncomingFrameContext ctx;
        ctx.trackDownload = [this](qint64 size) { recorded.downloads.append(size); };
        ctx.recordSeq = [this](const QString &room, qint64 seq) { recorded.seqs.append({room, seq}); };
        ctx.rememberNotified = [this](const QString &id) { recorded.remembered.append(id); };
        ctx.notifyDesktop = [this](QString room, QString sender, QString text) -> QCoro::Task<void> {
            recorded.notifications.append({room, sender, text});
            co_return;
        };
        ctx.shouldShowNotification = [this](const QString &room) {
            recorded.gateAsked.append(room);
            return notificationsAllowed;
        };
        return ctx;
    }

    void message(Json frame) { test::waitFor(handler->handleIncomingMessage(std::move(frame), context())); }
    void batch(Json list, BatchBookkeeping bookkeeping = {}) {
        test::waitFor(handler->handleBatch(std::move(list), std::move(bookkeeping), context()));
    }
    void edit(Json frame) { test::waitFor(handler->handleMessageEdit(std::move(frame), context())); }
    void contactUpdate(Json frame) { test::waitFor(handler->handleContactUpdate(std::move(frame))); }
    // Lets work started without waiting finish.
    static void settle() { test::processEventsUntil([] { return false; }, 20); }

    static Message storedMessage(const QString &id, const QString &sender, const QString &text,
                                 std::optional<QString> contentKey = std::nullopt) {
        Message m;
        m.id = id;
        m.sender = sender;
        m.text = text;
        m.groupContentKey = std::move(contentKey);
        return m;
    }

    std::shared_ptr<test::FakeMessageRepository> messages = std::make_shared<test::FakeMessageRepository>();
    std::shared_ptr<test::FakeContactRepository> contacts = std::make_shared<test::FakeContactRepository>();
    std::shared_ptr<test::FakeMediaCache> mediaCache = std::make_shared<test::FakeMediaCache>();
    std::shared_ptr<test::FakeIncomingSessionCipher> cipher = std::make_shared<test::FakeIncomingSessionCipher>();
    std::shared_ptr<test::FakeSecureStorage> secureStorage = std::make_shared<test::FakeSecureStorage>();
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<WebSocketPublicKeyResolver> resolver;
    std::shared_ptr<EncryptionKeyManager> keyManager;
    std::unique_ptr<WebSocketIncomingHandler> handler;
    Recorded recorded;
    bool notificationsAllowed = true;
    int shellLogouts = 0;
};

// --- live messages ---------------------------------------------------------------

TEST_F(IncomingHandlerTest, AMessageIsStoredInItsRoomAndNotifiedOrReadByTheGate) {
    struct Case {
        const char *name;
        bool allowed;
    };
    for (const Case c : {Case{"window in the background", true}, Case{"chat open in front", false}}) {
        SCOPED_TRACE(c.name);
        *messages = test::FakeMessageRepository();
        recorded = {};
        notificationsAllowed = c.allowed;
        message({{"from", "420111222"},
                 {"roomId", "420111222_420777123"},
                 {"seq", 7},
                 {"messageId", "m1"},
                 {"text", "hi there"},
                 {"isEncrypted", false},
                 {"timestamp", 1700000001000},
                 {"imageUrl", "https://x/i.jpg"},
                 {"replyToId", "m0"}});

        ASSERT_EQ(messages->incoming.size(), 1);
        const Message &stored = messages->incoming[0];
        EXPECT_EQ(stored.id, QStringLiteral("m1"));
        EXPECT_EQ(stored.roomId, QStringLiteral("420111222"));
        EXPECT_EQ(stored.sender, QStringLiteral("420111222"));
        EXPECT_EQ(stored.text, QStringLiteral("hi there"));
        EXPECT_EQ(stored.timestamp, QDateTime::fromMSecsSinceEpoch(1700000001000));
        EXPECT_EQ(stored.imageUrl, QStringLiteral("https://x/i.jpg"));
        EXPECT_EQ(stored.replyToId, QStringLiteral("m0"));
        EXPECT_EQ(stored.isRead, !c.allowed);
        EXPECT_EQ(recorded.gateAsked, QStringList{QStringLiteral("420111222")});
        EXPECT_EQ(recorded.seqs, (QList<std::pair<QString, qint64>>{{QStringLiteral("420111222_420777123"), 7}}));
        EXPECT_EQ(recorded.downloads, QList<qint64>{8});
        if (c.allowed)
            EXPECT_EQ(recorded.notifications, (QList<QStringList>{{QStringLiteral("420111222"),
                                                                   QStringLiteral("420111222"),
                                                                   QStringLiteral("hi there")}}));
        else
            EXPECT_TRUE(recorded.notifications.isEmpty());
        EXPECT_TRUE(messages->fromRemote.isEmpty());
    }
}

TEST_F(IncomingHandlerTest, AMessageFromABlockedContactLeavesNoTrace) {
    Contact blocked;
    blocked.phone = QStringLiteral("420111222");
    blocked.isBlocked = true;
    contacts->store(blocked);
    message({{"from", "+420 111 222"}, {"seq", 3}, {"roomId", "r"}, {"text", "x"}, {"contentKey", "env"}});
    EXPECT_EQ(contacts->lookedUp, QStringList{QStringLiteral("420111222")});
    EXPECT_TRUE(messages->calls.isEmpty());
    EXPECT_TRUE(cipher->openings.isEmpty());
    EXPECT_TRUE(recorded.seqs.isEmpty());
    EXPECT_TRUE(recorded.notifications.isEmpty());
    EXPECT_TRUE(recorded.downloads.isEmpty());
}

TEST_F(IncomingHandlerTest, TheOwnMessageFromAnotherDeviceIsStoredSentAndReadInTheRecipientsChat) {
    message({{"from", "420777123"},
             {"to", "+420 555 666"},
             {"roomId", "420555666_420777123"},
             {"seq", 9},
             {"messageId", "own1"},
             {"text", "sent from my phone"},
             {"isEncrypted", false},
             {"senderName", "Me"},
             {"fileUrl", "https://x/f.pdf"},
             {"fileName", "f.pdf"}});
    settle();
    ASSERT_EQ(messages->fromRemote.size(), 1);
    const Message &stored = messages->fromRemote[0];
    EXPECT_EQ(stored.roomId, QStringLiteral("420555666"));
    EXPECT_EQ(stored.status, MessageStatus::sent);
    EXPECT_TRUE(stored.isRead);
    EXPECT_TRUE(messages->incoming.isEmpty());
    ASSERT_EQ(messages->mediaRequests.size(), 1);
    EXPECT_EQ(messages->mediaRequests[0].messageId, QStringLiteral("own1"));
    EXPECT_EQ(messages->mediaRequests[0].roomId, QStringLiteral("420555666"));
    EXPECT_EQ(messages->mediaRequests[0].fileUrl, QStringLiteral("https://x/f.pdf"));
    EXPECT_EQ(recorded.seqs, (QList<std::pair<QString, qint64>>{{QStringLiteral("420555666_420777123"), 9}}));
    EXPECT_TRUE(recorded.notifications.isEmpty());
    EXPECT_TRUE(contacts->profiles.isEmpty());
}

TEST_F(IncomingHandlerTest, TheSendersNameIsRememberedUnlessSetByHandOrAlreadyKnown) {
    struct Case {
        const char *name;
        std::optional<Contact> contact;
        bool updated;
    };
    Contact manual;
    manual.phone = QStringLiteral("420111");
    manual.name = QStringLiteral("Mum");
    manual.isManualName = true;
    Contact same = manual;
    same.isManualName = false;
    same.name = QStringLiteral("Anna");
    Contact other = same;
    other.name = QStringLiteral("Old name");
    const Case cases[] = {{"no contact", std::nullopt, true},
                          {"name set by hand", manual, false},
                          {"same name", same, false},
                          {"other name", other, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        *contacts = test::FakeContactRepository();
        if (c.contact) contacts->store(*c.contact);
        message({{"from", "420111"}, {"text", "x"}, {"isEncrypted", false}, {"senderName", "Anna"}});
        if (c.updated) {
            ASSERT_EQ(contacts->profiles.size(), 1);
            EXPECT_EQ(contacts->profiles[0].phone, QStringLiteral("420111"));
            EXPECT_EQ(contacts->profiles[0].name, QStringLiteral("Anna"));
            EXPECT_FALSE(contacts->profiles[0].photoUrl);
        } else {
            EXPECT_TRUE(contacts->profiles.isEmpty());
        }
    }
}

TEST_F(IncomingHandlerTest, AFailedStoreRecordsNoSequenceNumberAndShowsNothing) {
    messages->failing.insert(QStringLiteral("insertIncomingMessage"));
    EXPECT_ANY_THROW(message({{"from", "420111"}, {"seq", 4}, {"roomId", "r"}, {"text", "x"}, {"isEncrypted", false}}));
    EXPECT_TRUE(recorded.seqs.isEmpty());
    EXPECT_TRUE(recorded.notifications.isEmpty());
}

// --- batches ------------------------------------------------------------------------

Json entry(const char *id, Json seq, const char *room = "111_777") {
    Json e = {{"from", "111"}, {"messageId", id}, {"text", "t"}, {"isEncrypted", false}, {"roomId", room}};
    if (!seq.is_null()) e["seq"] = seq;
    return e;
}

TEST_F(IncomingHandlerTest, ABatchStoresOnlyNewEntriesInOneCallWithoutNotifying) {
    BatchBookkeeping bookkeeping;
    bookkeeping.lastSeq = {{QStringLiteral("111_777"), 6}};
    bookkeeping.notifiedIds = {QStringLiteral("seen")};
    bookkeeping.currentChatRoom = QStringLiteral("111");
    batch(Json::array({entry("no-seq", nullptr), entry("zero", 0), entry("five", 5), entry("six", 6),
                       entry("seven", 7), entry("seen", 8), entry("other-room", 1, "111_888")}),
          bookkeeping);

    ASSERT_EQ(messages->batches.size(), 1);
    QStringList ids;
    for (const auto &m : messages->batches[0]) {
        ids.append(m.id);
        EXPECT_EQ(m.status, MessageStatus::delivered);
        EXPECT_EQ(m.roomId, QStringLiteral("111"));
        EXPECT_TRUE(m.isRead);
    }
    EXPECT_EQ(ids, (QStringList{QStringLiteral("seven"), QStringLiteral("other-room")}));
    EXPECT_EQ(recorded.downloads, QList<qint64>{700});
    EXPECT_EQ(recorded.remembered, (QStringList{QStringLiteral("seven"), QStringLiteral("other-room")}));
    EXPECT_EQ(recorded.seqs,
              (QList<std::pair<QString, qint64>>{{QStringLiteral("111_777"), 7}, {QStringLiteral("111_888"), 1}}));
    EXPECT_TRUE(messages->incoming.isEmpty());
    EXPECT_TRUE(recorded.notifications.isEmpty());
    EXPECT_TRUE(recorded.gateAsked.isEmpty());
}

TEST_F(IncomingHandlerTest, ABatchWhoseEntriesWereAllSkippedStoresAndCountsNothing) {
    batch(Json::array({entry("a", nullptr), entry("b", 0)}));
    EXPECT_TRUE(messages->batches.isEmpty());
    EXPECT_TRUE(recorded.downloads.isEmpty());
    batch(Json::array());
    batch(Json());
    EXPECT_TRUE(messages->calls.isEmpty());
}

TEST_F(IncomingHandlerTest, TheSameIdTwiceInOneBatchIsKeptTwice) {
    batch(Json::array({entry("dup", 1), entry("dup", 2)}));
    ASSERT_EQ(messages->batches.size(), 1);
    EXPECT_EQ(messages->batches[0].size(), 2);
    EXPECT_EQ(recorded.remembered, (QStringList{QStringLiteral("dup"), QStringLiteral("dup")}));
}

TEST_F(IncomingHandlerTest, EveryBatchEntryFromABlockedContactIsSkipped) {
    Contact blocked;
    blocked.phone = QStringLiteral("222");
    blocked.isBlocked = true;
    contacts->store(blocked);
    Json fromBlocked = entry("blocked", 2);
    fromBlocked["from"] = "+222";
    batch(Json::array({entry("ok", 1), fromBlocked, entry("ok2", 3)}));
    ASSERT_EQ(messages->batches.size(), 1);
    QStringList ids;
    for (const auto &m : messages->batches[0]) ids.append(m.id);
    EXPECT_EQ(ids, (QStringList{QStringLiteral("ok"), QStringLiteral("ok2")}));
    EXPECT_FALSE(recorded.remembered.contains(QStringLiteral("blocked")));
    EXPECT_FALSE(recorded.seqs.contains(std::pair<QString, qint64>{QStringLiteral("111_777"), 2}));
}

TEST_F(IncomingHandlerTest, AFailingBatchEntryIsLoggedAndTheOthersKept) {
    test::LogCapture log;
    Json badTime = entry("bad", 2);
    badTime["timestamp"] = "yesterday";
    batch(Json::array({entry("ok", 1), badTime, "not an object", entry("ok2", 3)}));
    ASSERT_EQ(messages->batches.size(), 1);
    EXPECT_EQ(messages->batches[0].size(), 2);
    EXPECT_EQ(log.count(QStringLiteral("[Velorin WS] Error parsing batch message: ")), 2);
    EXPECT_EQ(recorded.downloads, QList<qint64>{400});
}

TEST_F(IncomingHandlerTest, BatchDeletionsApplyAfterTheHistoryIsStoredAndOnlyFromTheAuthor) {
    messages->store(storedMessage(QStringLiteral("old"), QStringLiteral("111"), QStringLiteral("x")));
    messages->store(storedMessage(QStringLiteral("theirs"), QStringLiteral("555"), QStringLiteral("x")));
    messages->store(storedMessage(QStringLiteral("mine"), QStringLiteral("420777123"), QStringLiteral("x")));
    test::LogCapture log;
    batch(Json::array({
        entry("new", 4),
        {{"type", "delete-message"}, {"messageId", "new"}, {"roomId", "111_777"}, {"seq", 5}},
        {{"type", "delete-message"}, {"messageId", "old"}, {"seq", 0}},
        {{"type", "delete-message"}, {"messageId", "theirs"}, {"from", "111"}, {"roomId", "111_777"}, {"seq", 6}},
        {{"type", "delete-message"}, {"messageId", "mine"}, {"from", "+420 777 123"}},
    }));
    EXPECT_EQ(messages->calls.first(), QStringLiteral("upsertManyFromRemote"));
    EXPECT_EQ(messages->deleted, (QStringList{QStringLiteral("new"), QStringLiteral("old"), QStringLiteral("mine")}));
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin WS] Deletion of theirs by someone other than its sender dropped")));
    EXPECT_EQ(recorded.seqs, (QList<std::pair<QString, qint64>>{
                                 {QStringLiteral("111_777"), 5}, {QStringLiteral("111_777"), 6}, {QStringLiteral("111_777"), 4}}));
    EXPECT_FALSE(recorded.remembered.contains(QStringLiteral("old")));
    EXPECT_EQ(recorded.downloads, QList<qint64>{500});
}

// --- acknowledgements and reports ---------------------------------------------------

TEST_F(IncomingHandlerTest, AnAckRaisesTheMessageToSentAndRecordsTheRoomsSequence) {
    struct Case {
        const char *name;
        Json frame;
        QStringList raised;
        QList<std::pair<QString, qint64>> seqs;
    };
    const Case cases[] = {
        {"id and room", {{"id", "m1"}, {"seq", 3}, {"roomId", "r"}}, {QStringLiteral("m1")}, {{QStringLiteral("r"), 3}}},
        {"no room", {{"id", "m1"}, {"seq", 3}}, {QStringLiteral("m1")}, {}},
        {"no id", {{"seq", 3}, {"roomId", "r"}}, {}, {{QStringLiteral("r"), 3}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        *messages = test::FakeMessageRepository();
        recorded = {};
        test::waitFor(handler->handleAck(c.frame, context()));
        QStringList raised;
        for (const auto &change : messages->statusChanges) {
            raised.append(change.messageId);
            EXPECT_EQ(change.status, MessageStatus::sent);
        }
        EXPECT_EQ(raised, c.raised);
        EXPECT_EQ(recorded.seqs, c.seqs);
    }
}

TEST_F(IncomingHandlerTest, ReportsSetTheStatusTheyName) {
    test::waitFor(handler->handleStatusReport({{"messageId", "m1"}, {"from", "111"}}, MessageStatus::delivered));
    test::waitFor(handler->handleStatusReport({{"messageId", "m1"}}, MessageStatus::read));
    test::waitFor(handler->handleStatusReport({{"from", "111"}}, MessageStatus::read));
    ASSERT_EQ(messages->statusChanges.size(), 2);
    EXPECT_EQ(messages->statusChanges[0].status, MessageStatus::delivered);
    EXPECT_EQ(messages->statusChanges[1].status, MessageStatus::read);
    EXPECT_THROW(test::waitFor(handler->handleStatusReport({{"messageId", 5}}, MessageStatus::read)), FormatException);
}

// --- edits -----------------------------------------------------------------------------

TEST_F(IncomingHandlerTest, EditsApplyOnlyFromTheAuthorOrTheOwnAccountAndOnlyWhenTheyOpen) {
    const QByteArray key(32, '\x05');
    const QString keyText = QString::fromLatin1(key.toBase64());
    const QString otherKey = QString::fromLatin1(QByteArray(32, '\x06').toBase64());
    const QString sealedEdit = CryptoUtils::encrypt(QStringLiteral("fixed typo"), key);
    struct Case {
        const char *name;
        std::optional<Message> stored;
        Json frame;
        std::optional<QString> applied;
    };
    const Case cases[] = {
        {"plain edit by the author", storedMessage("m", "+420 111", "old"),
         {{"messageId", "m"}, {"newText", "new"}, {"from", "420111"}}, QStringLiteral("new")},
        {"sealed edit by the author", storedMessage("m", "420111", "old", keyText),
         {{"messageId", "m"}, {"newText", sealedEdit.toStdString()}, {"from", "420111"}, {"isEncrypted", true}},
         QStringLiteral("fixed typo")},
        {"edit by the own account", storedMessage("m", "420111", "old"),
         {{"messageId", "m"}, {"newText", "new"}, {"from", "420777123"}}, QStringLiteral("new")},
        {"edit by someone else", storedMessage("m", "420111", "old"),
         {{"messageId", "m"}, {"newText", "new"}, {"from", "420999"}}, std::nullopt},
        {"edit naming no sender", storedMessage("m", "420111", "old"), {{"messageId", "m"}, {"newText", "new"}},
         std::nullopt},
        {"edit of an unknown message", std::nullopt, {{"messageId", "m"}, {"newText", "new"}, {"from", "420111"}},
         std::nullopt},
        {"sealed edit without a stored key", storedMessage("m", "420111", "old"),
         {{"messageId", "m"}, {"newText", sealedEdit.toStdString()}, {"from", "420111"}, {"isEncrypted", true}},
         std::nullopt},
        {"sealed edit under another key", storedMessage("m", "420111", "old", otherKey),
         {{"messageId", "m"}, {"newText", sealedEdit.toStdString()}, {"from", "420111"}, {"isEncrypted", true}},
         std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        *messages = test::FakeMessageRepository();
        recorded = {};
        if (c.stored) messages->store(*c.stored);
        test::LogCapture log;
        Json frame = c.frame;
        frame["roomId"] = "111_777";
        frame["seq"] = 12;
        edit(frame);
        if (c.applied) {
            ASSERT_EQ(messages->edits.size(), 1);
            EXPECT_EQ(messages->edits[0].messageId, QStringLiteral("m"));
            EXPECT_EQ(messages->edits[0].newText, *c.applied);
        } else {
            EXPECT_TRUE(messages->edits.isEmpty());
            EXPECT_TRUE(log.contains(QStringLiteral("[Velorin edit] edit of m dropped: ")));
        }
        EXPECT_EQ(recorded.seqs, (QList<std::pair<QString, qint64>>{{QStringLiteral("111_777"), 12}}));
    }
}

TEST_F(IncomingHandlerTest, AnEditThatDoesNotOpenIsLoggedAsSuch) {
    messages->store(storedMessage(QStringLiteral("m"), QStringLiteral("420111"), QStringLiteral("old"),
                                  QString::fromLatin1(QByteArray(32, '\x06').toBase64())));
    test::LogCapture log;
    edit({{"messageId", "m"}, {"newText", "bm9wZQ=="}, {"from", "420111"}, {"isEncrypted", true}});
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin edit] content key did not open the edit: CryptoException: ")));
}

TEST_F(IncomingHandlerTest, AStoredKeyThatIsNotBase64FailsTheEditBeforeItsSequenceIsRecorded) {
    messages->store(storedMessage(QStringLiteral("m"), QStringLiteral("420111"), QStringLiteral("old"),
                                  QStringLiteral("not base64!")));
    EXPECT_THROW(edit({{"messageId", "m"},
                       {"newText", "x"},
                       {"from", "420111"},
                       {"isEncrypted", true},
                       {"roomId", "r"},
                       {"seq", 2}}),
                 FormatException);
    EXPECT_TRUE(recorded.seqs.isEmpty());
    EXPECT_TRUE(messages->edits.isEmpty());
}

// --- groups, contacts and logout ------------------------------------------------------

TEST_F(IncomingHandlerTest, LeavingAGroupClearsItOnlyForTheOwnDigits) {
    test::LogCapture log;
    test::waitFor(handler->handleUserLeftGroup({{"groupId", "group_g"}, {"phone", "+420777123"}}));
    test::waitFor(handler->handleUserLeftGroup({{"groupId", "group_g"}}));
    test::waitFor(handler->handleUserLeftGroup({{"phone", "420777123"}}));
    EXPECT_TRUE(messages->roomsCleared.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin WS] User +420777123 left group group_g")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin WS] User null left group group_g")));

    test::waitFor(handler->handleUserLeftGroup({{"groupId", "group_g"}, {"phone", "420777123"}}));
    EXPECT_EQ(messages->roomsCleared, QStringList{QStringLiteral("group_g")});
    EXPECT_EQ(contacts->deleted, QStringList{QStringLiteral("group_g")});
}

TEST_F(IncomingHandlerTest, ADeletedContactLosesItsMessagesAndItsRowUnlessBlocked) {
    Contact plain;
    plain.phone = QStringLiteral("111");
    Contact blocked;
    blocked.phone = QStringLiteral("222");
    blocked.isBlocked = true;
    contacts->store(plain);
    contacts->store(blocked);
    for (const char *phone : {"111", "222", "333"})
        test::waitFor(handler->handleContactDeleted({{"contactPhone", phone}}));
    test::waitFor(handler->handleContactDeleted({{"contactPhone", nullptr}}));
    EXPECT_EQ(messages->roomsCleared, (QStringList{QStringLiteral("111"), QStringLiteral("222"), QStringLiteral("333")}));
    EXPECT_EQ(contacts->deleted, QStringList{QStringLiteral("111")});
}

TEST_F(IncomingHandlerTest, ForcedLogoutWipesTheAccountThenStartsTheShellsLogout) {
    bool wipedBeforeShell = false;
    handler = std::make_unique<WebSocketIncomingHandler>(
        messages, contacts, mediaCache, keyManager, cipher, resolver, kOwnPhone,
        [this, &wipedBeforeShell]() -> QCoro::Task<void> {
            wipedBeforeShell = messages->logoutCount == 1;
            ++shellLogouts;
            co_return;
        });
    test::waitFor(handler->handleIdentityChangedLogout());
    handler.reset();
    settle();
    EXPECT_EQ(messages->logoutCount, 1);
    EXPECT_EQ(shellLogouts, 1);
    EXPECT_TRUE(wipedBeforeShell);
}

TEST_F(IncomingHandlerTest, AProfileUpdateVersionsChangedPhotosAndKeepsUnchangedOnes) {
    struct Case {
        const char *name;
        std::optional<QString> stored;
        Json photo;
        std::optional<QString> passed;
    };
    const QString now = QString::number(kNow);
    const Case cases[] = {
        {"new photo", std::nullopt, "https://x/p.jpg", QStringLiteral("https://x/p.jpg?v=") + now},
        {"unchanged photo keeps its version", QStringLiteral("https://x/p.jpg?v=5"), "https://x/p.jpg",
         QStringLiteral("https://x/p.jpg?v=5")},
        {"changed photo", QStringLiteral("https://x/p.jpg?v=5"), "https://x/q.jpg",
         QStringLiteral("https://x/q.jpg?v=") + now},
        {"address with a query", std::nullopt, "https://x/p?s=2", QStringLiteral("https://x/p?s=2&v=") + now},
        {"unchanged address with a query", QStringLiteral("https://x/p?s=2&v=5"), "https://x/p?s=2",
         QStringLiteral("https://x/p?s=2&v=5")},
        {"no photo", QStringLiteral("https://x/p.jpg?v=5"), nullptr, std::nullopt},
        {"empty photo", QStringLiteral("https://x/p.jpg?v=5"), "", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        *contacts = test::FakeContactRepository();
        mediaCache->profilePhotos.clear();
        if (c.stored) {
            Contact contact;
            contact.phone = QStringLiteral("420111");
            contact.photoUrl = c.stored;
            contacts->store(contact);
        }
        contactUpdate({{"type", "contact_update"}, {"phone", "+420 111"}, {"name", "Anna"}, {"photoURL", c.photo}});
        settle();
        ASSERT_EQ(contacts->profiles.size(), 1);
        EXPECT_EQ(contacts->profiles[0].phone, QStringLiteral("420111"));
        EXPECT_EQ(contacts->profiles[0].name, QStringLiteral("Anna"));
        EXPECT_EQ(contacts->profiles[0].photoUrl, c.passed);
        if (c.passed) {
            ASSERT_EQ(mediaCache->profilePhotos.size(), 1);
            EXPECT_EQ(mediaCache->profilePhotos[0].phone, QStringLiteral("420111"));
            EXPECT_EQ(mediaCache->profilePhotos[0].photoUrl, *c.passed);
        } else {
            EXPECT_TRUE(mediaCache->profilePhotos.isEmpty());
        }
        EXPECT_EQ(contacts->changed, QStringList{QStringLiteral("420111")});
    }
}

TEST_F(IncomingHandlerTest, AProfileReadsTheNestedFormAndIgnoresTheOwnAccount) {
    contactUpdate({{"profile", {{"phone", "420111"}, {"photoUrl", "https://x/a.png"}}}, {"phone", "999"}});
    ASSERT_EQ(contacts->profiles.size(), 1);
    EXPECT_EQ(contacts->profiles[0].phone, QStringLiteral("420111"));
    EXPECT_EQ(contacts->profiles[0].name, QString());
    EXPECT_EQ(contacts->profiles[0].photoUrl, QStringLiteral("https://x/a.png?v=") + QString::number(kNow));

    *contacts = test::FakeContactRepository();
    contactUpdate({{"profile", {{"name", "No phone"}}}, {"phone", "999"}});
    contactUpdate({{"phone", "+420 777 123"}, {"name", "Me"}, {"publicKey", "KEY"}});
    EXPECT_TRUE(contacts->calls.isEmpty());
    EXPECT_TRUE(secureStorage->entries.isEmpty());
}

TEST_F(IncomingHandlerTest, ANewIdentityKeyResetsTheSessionsAndTheVerifiedFlag) {
    struct Case {
        const char *name;
        std::optional<QString> known;
        bool reset;
    };
    const Case cases[] = {{"first key", std::nullopt, false},
                          {"same key", QStringLiteral("KEY-B"), false},
                          {"changed key", QStringLiteral("KEY-A"), true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        secureStorage->entries.clear();
        cipher->forgotten.clear();
        resolver = std::make_shared<WebSocketPublicKeyResolver>(secureStorage);
        handler = std::make_unique<WebSocketIncomingHandler>(messages, contacts, mediaCache, keyManager, cipher,
                                                             resolver, kOwnPhone, LogoutCallback());
        if (c.known) secureStorage->entries.insert(WebSocketPublicKeyResolver::storageKey(QStringLiteral("420111")), *c.known);
        secureStorage->entries.insert(EncryptionKeyManager::verifiedFlagKey(QStringLiteral("420111")), QStringLiteral("true"));

        contactUpdate({{"phone", "420111"}, {"publicKey", "KEY-B"}});
        settle();
        EXPECT_EQ(test::waitFor(resolver->resolvePublicKey(QStringLiteral("420111"))), QStringLiteral("KEY-B"));
        EXPECT_EQ(cipher->forgotten, c.reset ? QStringList{QStringLiteral("420111")} : QStringList{});
        EXPECT_EQ(secureStorage->entries.contains(EncryptionKeyManager::verifiedFlagKey(QStringLiteral("420111"))),
                  !c.reset);
    }
}

} // namespace
} // namespace velorin
