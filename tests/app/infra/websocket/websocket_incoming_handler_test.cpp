/*
 * Feeds JSON frames to a WebSocketIncomingHandler and checks what it stores, what it reports to
 * its connection, whom it asks about notifications and what it logs. The fixture joins fake
 * repositories, cipher, media cache and secure storage with a real key resolver, key manager,
 * preferences and storage health. A small helper hands a frame to the handler and waits for the
 * coroutine, so the assertions that follow can read the fakes' call lists. The connection and the
 * gate both write into one Recorded through a raw pointer, which is why table tests reset that
 * struct and the fakes in place and never swap the objects. Failures are injected through the
 * message fake, either by operation name, by message id or by a hook that runs before an
 * operation.
 */
#include "infra/websocket/websocket_incoming_handler.h"

#include "core/crypto/crypto_exception.h"
#include "core/crypto/crypto_utils.h"
#include "core/crypto/encryption_key_manager.h"
#include "core/crypto/session_update.h"
#include "core/utils/async_event.h"
#include "core/utils/app_exception.h"
#include "core/utils/preferences.h"
#include "data/local/database_exception.h"
#include "data/local/sqlcipher.h"
#include "data/local/storage_health.h"
#include "infra/websocket/notification_gate.h"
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

// Written with a plus and spaces on purpose: frames carry the account as 420777123 or in this
// form, and the sender checks have to match both.
const QString kOwnPhone = QStringLiteral("+420 777 123");
// The manual clock stays at this value, so a photo address versioned by the handler ends in
// exactly this number.
const qint64 kNow = 1700000000000;

// What the connection saw of one frame's handling.
struct Recorded {
    // A live message adds the length of its text, so "hi there" gives 8. The batch tests expect
    // one figure per batch instead, 100 for every entry of the list: 7 entries give 700.
    QList<qint64> downloads;
    // Pairs of room and number in the order they were reported. The room is spelled as in the
    // frame, such as 420111222_420777123, except for a poll update, which reports the stored
    // message's local room.
    QList<std::pair<QString, qint64>> seqs;
    // Numbers of messages the disk refused. While this is not empty, storeSucceeded() answers
    // false. Nothing here removes an entry again, so a test plays the part of a finished catch-up
    // by clearing the list itself.
    QList<std::pair<QString, qint64>> held;
    int storesSucceeded = 0;
    // (message id, sender) owed, and (message id, whether the store
    // acknowledged it) stored.
    QList<QStringList> owed;
    QList<std::pair<QString, bool>> deliveriesStored;
    // Duplicates are kept, so a test can see that an id was reported twice.
    QStringList remembered;
    QList<QStringList> notifications;
    // Local rooms, in the order of the questions. An empty list proves that the gate was not
    // consulted, which is what a batch requires.
    QStringList gateAsked;
};

// The handler's connection, recording what it is told; `bookkeeping` is what
// a batch is measured against.
class RecordingConnection : public IncomingConnection {
public:
    // The pointer is not owned. The Recorded has to outlive the connection, which the fixture
    // ensures by declaring it first.
    explicit RecordingConnection(Recorded *recorded) : m_recorded(recorded) {}

    void trackDownload(qint64 characters) override { m_recorded->downloads.append(characters); }
    void recordSeq(const QString &roomId, qint64 seq) override { m_recorded->seqs.append({roomId, seq}); }
    void holdSeq(const QString &roomId, qint64 seq) override { m_recorded->held.append({roomId, seq}); }
    // The answer decides whether the notice about storage may be withdrawn: with (111_777, 2)
    // still held a successful store leaves diskFull standing, and with nothing held the same store
    // clears it.
    bool storeSucceeded() override {
        ++m_recorded->storesSucceeded;
        return m_recorded->held.isEmpty();
    }
    void oweDelivery(const QString &messageId, const QString &sender) override {
        m_recorded->owed.append({messageId, sender});
    }
    void deliveryStored(const QString &messageId, bool acknowledged) override {
        m_recorded->deliveriesStored.append({messageId, acknowledged});
    }
    void rememberNotified(const QString &messageId) override { m_recorded->remembered.append(messageId); }
    // Returns a copy of the public field below, so a test has to fill that field before the batch
    // is handled. The fixture's batch() does this.
    BatchBookkeeping batchBookkeeping() const override { return bookkeeping; }
    // The strings are taken by value because a coroutine keeps its by-value parameters in its own
    // frame, while references could dangle once the caller has moved on. This one never suspends,
    // so the notification is on record as soon as it is called.
    QCoro::Task<void> notifyDesktop(QString roomId, QString senderPhone, QString text) override {
        m_recorded->notifications.append({roomId, senderPhone, text});
        co_return;
    }

    BatchBookkeeping bookkeeping;

private:
    Recorded *m_recorded;
};

// Lets notifications through while `allowed`; records whom it was asked about.
class ScriptedGate : public NotificationGate {
public:
    explicit ScriptedGate(Recorded *recorded) : m_recorded(recorded) {}

    // The method is const, yet it can record the question because constness of the gate does not
    // extend to what its pointer points at.
    bool shouldShowNotification(const QString &roomId) const override {
        m_recorded->gateAsked.append(roomId);
        return allowed;
    }
    // A batch reads this to decide whether its messages count as read, since it does not go
    // through shouldShowNotification().
    std::optional<QString> currentChatRoom() const override { return onScreen; }

    bool allowed = true;
    std::optional<QString> onScreen;

private:
    Recorded *m_recorded;
};

// Base of the tests below. The services are shared with the handler, so a test steers the handler
// by changing the objects these members point at, and sees the effect there as well.
class IncomingHandlerTest : public test::TempDirTest {
protected:
    // The base class is set up before anything else because the preferences file is placed by
    // tempPath(). The resolver has to exist before the key manager that is built on it.
    void SetUp() override {
        TempDirTest::SetUp();
        preferences = std::make_shared<Preferences>(tempPath(QStringLiteral("prefs.json")));
        resolver = std::make_shared<WebSocketPublicKeyResolver>(secureStorage);
        keyManager = std::make_shared<EncryptionKeyManager>(resolver, secureStorage, preferences);
        // Stands in for the shell's logout and merely counts its runs.
        handler = makeHandler([this]() -> QCoro::Task<void> {
            ++shellLogouts;
            co_return;
        });
    }

    // Builds a handler over whatever the shared pointers hold at this moment. A test that replaces
    // one of the pointers, not the object behind it, has to call this again, or the old handler
    // goes on using the old service.
    std::unique_ptr<WebSocketIncomingHandler> makeHandler(LogoutCallback logout) {
        // The values are matched to the fields of Services by position, so a field added or moved
        // there has to be followed here.
        WebSocketIncomingHandler::Services services{messages, contacts, mediaCache, keyManager,
                                                    cipher,   resolver, gate,       std::move(logout),
                                                    clock,    locale,   storage};
        // The handler does not keep the connection alive: resetting the fixture's pointer is
        // enough to make the connection go away for it.
        return std::make_unique<WebSocketIncomingHandler>(std::move(services), kOwnPhone, connection);
    }

    // Waits until the handler is done with the frame. An exception from the handler comes out of
    // waitFor() here, which the tests of failing stores and malformed frames depend on.
    void message(Json frame) { test::waitFor(handler->handleIncomingMessage(std::move(frame))); }
    void batch(Json list, BatchBookkeeping bookkeeping = {}) {
        // Set before the handler runs, since it asks for the bookkeeping while it works. The empty
        // default also wipes what an earlier batch in the same test had set.
        connection->bookkeeping = std::move(bookkeeping);
        test::waitFor(handler->handleBatch(std::move(list)));
    }
    void edit(Json frame) { test::waitFor(handler->handleMessageEdit(std::move(frame))); }
    void contactUpdate(Json frame) { test::waitFor(handler->handleContactUpdate(std::move(frame))); }

    // Leaves roomId unset. That is enough for edits, but a test of deletions, pins or poll updates
    // has to fill it in, because those are checked against the room of the stored message.
    static Message storedMessage(const QString &id, const QString &sender, const QString &text,
                                 std::optional<QString> contentKey = std::nullopt) {
        Message m;
        m.id = id;
        m.sender = sender;
        m.text = text;
        m.groupContentKey = std::move(contentKey);
        return m;
    }

    // To start a new case, assign a fresh fake to the object, as in *messages = ..., and leave the
    // pointer alone. The handler shares this very object and would not notice a new pointer.
    std::shared_ptr<test::FakeMessageRepository> messages = std::make_shared<test::FakeMessageRepository>();
    std::shared_ptr<test::FakeContactRepository> contacts = std::make_shared<test::FakeContactRepository>();
    std::shared_ptr<test::FakeMediaCache> mediaCache = std::make_shared<test::FakeMediaCache>();
    std::shared_ptr<test::FakeIncomingSessionCipher> cipher = std::make_shared<test::FakeIncomingSessionCipher>();
    std::shared_ptr<test::FakeSecureStorage> secureStorage = std::make_shared<test::FakeSecureStorage>();
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<WebSocketPublicKeyResolver> resolver;
    std::shared_ptr<EncryptionKeyManager> keyManager;
    Recorded recorded;
    // Has to come after recorded: members are initialised in the order of declaration and
    // destroyed in reverse, so the Recorded exists before the connection points at it and is still
    // there when the connection goes.
    std::shared_ptr<RecordingConnection> connection = std::make_shared<RecordingConnection>(&recorded);
    std::shared_ptr<ScriptedGate> gate = std::make_shared<ScriptedGate>(&recorded);
    std::shared_ptr<const Clock> clock = std::make_shared<test::ManualClock>(kNow);
    std::shared_ptr<const LocaleSource> locale = std::make_shared<test::FixedLocale>(QLocale(QLocale::English));
    // The real class, not a fake. It keeps the last reported problem, so a test with several cases
    // has to report a success between them.
    std::shared_ptr<StorageHealth> storage = std::make_shared<StorageHealth>();
    std::unique_ptr<WebSocketIncomingHandler> handler;
    int shellLogouts = 0;
};

// --- live messages ---------------------------------------------------------------

TEST_F(IncomingHandlerTest, AMessageIsStoredInItsRoomAndNotifiedOrReadByTheGate) {
    // The same frame is sent under both answers of the gate. Allowed means one notification and an
    // unread message; refused means the chat is being looked at, so the message is stored as read
    // and nothing is shown.
    struct Case {
        const char *name;
        bool allowed;
    };
    for (const Case c : {Case{"window in the background", true}, Case{"chat open in front", false}}) {
        SCOPED_TRACE(c.name);
        *messages = test::FakeMessageRepository();
        // Assigned in place, so the pointers held by the connection and the gate stay valid.
        recorded = {};
        gate->allowed = c.allowed;
        // The frame names the room by both phones, 420111222_420777123. The handler stores the
        // message under the other party's phone alone, 420111222, and uses that local form for the
        // gate and the notification too.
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
        // The sequence number is kept under the server's name of the room, unlike the stored
        // message, because that is the key a batch's lastSeq uses.
        EXPECT_EQ(recorded.seqs, (QList<std::pair<QString, qint64>>{{QStringLiteral("420111222_420777123"), 7}}));
        EXPECT_EQ(recorded.downloads, QList<qint64>{8});
        if (c.allowed)
            EXPECT_EQ(recorded.notifications, (QList<QStringList>{{QStringLiteral("420111222"),
                                                                   QStringLiteral("420111222"),
                                                                   QStringLiteral("hi there")}}));
        else
            EXPECT_TRUE(recorded.notifications.isEmpty());
        // An incoming message goes through insertIncomingMessage; the other way in is for the
        // user's own messages from another device.
        EXPECT_TRUE(messages->fromRemote.isEmpty());
    }
}

// The coroutine must own or share whatever it still needs after the store, as the handler object
// is destroyed while the store is held up. The event hides the fixture's member of the same name
// within this test.
TEST_F(IncomingHandlerTest, AMessageIsStoredAndRecordedThoughTheHandlerIsGoneBeforeTheStoreEnds) {
    auto gate = std::make_shared<AsyncEvent>();
    // The capture lives in the lambda object and not in the coroutine's frame, so the hook has to
    // stay in place on the fake until the wait is over. The operation name is a reference and is
    // read only before the suspension.
    messages->beforeEach = [gate](const QString &operation) -> QCoro::Task<void> {
        if (operation == QLatin1String("insertIncomingMessage")) co_await gate->wait();
    };
    Json frame = {{"from", "420111"}, {"seq", 5}, {"roomId", "r"}, {"text", "hi"}, {"isEncrypted", false}};
    // Not waited for yet. Calling the method already starts it, as a QCoro task runs eagerly until
    // something suspends it, here the blocked store.
    auto handling = handler->handleIncomingMessage(std::move(frame));
    handler.reset();
    // Released only once the handler is gone, so everything after the store runs without it.
    gate->set();
    test::waitFor(std::move(handling));
    ASSERT_EQ(messages->incoming.size(), 1);
    EXPECT_EQ(messages->incoming[0].text, QStringLiteral("hi"));
    EXPECT_EQ(recorded.seqs, (QList<std::pair<QString, qint64>>{{QStringLiteral("r"), 5}}));
    EXPECT_EQ(recorded.notifications.size(), 1);
}

TEST_F(IncomingHandlerTest, NothingReachesAConnectionThatIsGone) {
    // The fixture holds the pointer that keeps the connection alive. The Recorded is a separate
    // member and can still be inspected afterwards to show that nothing was written to it.
    connection.reset();
    message({{"from", "420111"}, {"seq", 5}, {"roomId", "r"}, {"text", "hi"}, {"isEncrypted", false}});
    EXPECT_EQ(messages->incoming.size(), 1) << "the message itself is kept";
    EXPECT_TRUE(recorded.seqs.isEmpty());
    EXPECT_TRUE(recorded.downloads.isEmpty());
    EXPECT_TRUE(recorded.notifications.isEmpty());
}

TEST_F(IncomingHandlerTest, AMessageFromABlockedContactLeavesNoTrace) {
    Contact blocked;
    blocked.phone = QStringLiteral("420111222");
    blocked.isBlocked = true;
    contacts->store(blocked);
    // The sender is reduced to digits before the lookup, so +420 111 222 finds the contact
    // 420111222. The frame carries a contentKey to show that the block is checked before anything
    // is opened: an opening would move the session state on.
    message({{"from", "+420 111 222"}, {"seq", 3}, {"roomId", "r"}, {"text", "x"}, {"contentKey", "env"}});
    EXPECT_EQ(contacts->lookedUp, QStringList{QStringLiteral("420111222")});
    EXPECT_TRUE(messages->calls.isEmpty());
    EXPECT_TRUE(cipher->openings.isEmpty());
    EXPECT_TRUE(recorded.seqs.isEmpty());
    EXPECT_TRUE(recorded.notifications.isEmpty());
    EXPECT_TRUE(recorded.downloads.isEmpty());
}

TEST_F(IncomingHandlerTest, TheOwnMessageFromAnotherDeviceIsStoredSentAndReadInTheRecipientsChat) {
    // The sender equals the own account, so the chat is taken from "to", again as digits: +420 555
    // 666 becomes 420555666. The sequence number still goes under the server's room from the
    // frame.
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
    ASSERT_TRUE(test::waitUntil([&] { return messages->fromRemote.size() == 1; }));
    const Message &stored = messages->fromRemote[0];
    EXPECT_EQ(stored.roomId, QStringLiteral("420555666"));
    EXPECT_EQ(stored.status, MessageStatus::sent);
    EXPECT_TRUE(stored.isRead);
    EXPECT_TRUE(messages->incoming.isEmpty());
    // The attachment is requested for the local room, the same one the message was stored in.
    ASSERT_EQ(messages->mediaRequests.size(), 1);
    EXPECT_EQ(messages->mediaRequests[0].messageId, QStringLiteral("own1"));
    EXPECT_EQ(messages->mediaRequests[0].roomId, QStringLiteral("420555666"));
    EXPECT_EQ(messages->mediaRequests[0].fileUrl, QStringLiteral("https://x/f.pdf"));
    EXPECT_EQ(recorded.seqs, (QList<std::pair<QString, qint64>>{{QStringLiteral("420555666_420777123"), 9}}));
    EXPECT_TRUE(recorded.notifications.isEmpty());
    // The frame names its sender "Me", but the own account must not become a contact.
    EXPECT_TRUE(contacts->profiles.isEmpty());
}

// A name in a message is a hint from the sender. It may fill a gap or replace an older name of the
// same kind, but it never overrides a name the user typed in.
TEST_F(IncomingHandlerTest, TheSendersNameIsRememberedUnlessSetByHandOrAlreadyKnown) {
    struct Case {
        const char *name;
        std::optional<Contact> contact;
        bool updated;
    };
    // The three contacts are derived from each other: manual is "Mum" set by hand, same carries
    // the incoming name "Anna" without the manual flag, and other differs from same only in its
    // name.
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
            // A message frame brings no photo, so the update carries none.
            EXPECT_FALSE(contacts->profiles[0].photoUrl);
        } else {
            EXPECT_TRUE(contacts->profiles.isEmpty());
        }
    }
}

TEST_F(IncomingHandlerTest, AFailedStoreRecordsNoSequenceNumberAndShowsNothing) {
    // No failWith is set, so the fake throws its default error. It leaves the handler as an
    // exception, and the number stays unrecorded because the message it belongs to was not stored.
    messages->failing.insert(QStringLiteral("insertIncomingMessage"));
    EXPECT_ANY_THROW(message({{"from", "420111"}, {"seq", 4}, {"roomId", "r"}, {"text", "x"}, {"isEncrypted", false}}));
    EXPECT_TRUE(recorded.seqs.isEmpty());
    EXPECT_TRUE(recorded.notifications.isEmpty());
}

// Separates failures of the disk, which may pass and are held for another try, from failures that
// belong to the frame or the program and have to come out as exceptions.
TEST_F(IncomingHandlerTest, AStoreTheDiskRefusedIsHeldLoggedOnceAndShownOthersFailTheFrame) {
    struct Case {
        const char *name;
        std::exception_ptr failure;
        bool held;
        StorageHealth::Problem problem;
    };
    // The SQLite result code decides. SQLITE_FULL is reported as diskFull, SQLITE_IOERR and
    // SQLITE_READONLY as writeFailed. A DatabaseException without such a code, as for a closed
    // database, is not treated as a refusal by the disk, and neither are the other exception
    // types.
    const Case cases[] = {
        {"disk full", std::make_exception_ptr(DatabaseException(QStringLiteral("database or disk is full"), SQLITE_FULL)),
         true, StorageHealth::Problem::diskFull},
        {"disk i/o error", std::make_exception_ptr(DatabaseException(QStringLiteral("disk I/O error"), SQLITE_IOERR)),
         true, StorageHealth::Problem::writeFailed},
        {"read-only file", std::make_exception_ptr(DatabaseException(QStringLiteral("readonly"), SQLITE_READONLY)),
         true, StorageHealth::Problem::writeFailed},
        {"a record refused for its content",
         std::make_exception_ptr(InvalidDataException(QStringLiteral("messages"), {QStringLiteral("id: empty")})),
         false, StorageHealth::Problem::none},
        {"a closed database", std::make_exception_ptr(DatabaseException(QStringLiteral("The database is closed."))),
         false, StorageHealth::Problem::none},
        {"another failure", std::make_exception_ptr(AppException(QStringLiteral("no contact"))), false,
         StorageHealth::Problem::none},
    };
    messages->failing.insert(QStringLiteral("insertIncomingMessage"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        recorded = Recorded();
        // Clears the problem the previous case left behind, so that the cases expecting none do
        // not see it.
        storage->reportSuccess();
        messages->failWith = c.failure;
        test::LogCapture log;
        const Json frame = {{"from", "420111"}, {"messageId", "m2"}, {"seq", 2},
                            {"roomId", "111_777"}, {"text", "tajné"}, {"isEncrypted", false}};
        // A held message counts as handled: the call returns normally and the failure is visible
        // only in the records, the storage state and the log.
        if (c.held) message(frame);
        else EXPECT_ANY_THROW(message(frame));
        EXPECT_TRUE(recorded.seqs.isEmpty());
        EXPECT_TRUE(recorded.notifications.isEmpty());
        using Held = QList<std::pair<QString, qint64>>;
        // The number is held instead of recorded. If it went into seqs, the batch filter would
        // take the message for known and it would not be stored when it is sent again.
        const Held expectedHeld = c.held ? Held{{QStringLiteral("111_777"), 2}} : Held();
        EXPECT_EQ(recorded.held, expectedHeld);
        // The sender still has to be told of the delivery later, so the message id is owed
        // together with the sender.
        const QList<QStringList> expectedOwed =
            c.held ? QList<QStringList>{{QStringLiteral("m2"), QStringLiteral("420111")}} : QList<QStringList>();
        EXPECT_EQ(recorded.owed, expectedOwed);
        EXPECT_TRUE(recorded.deliveriesStored.isEmpty());
        EXPECT_EQ(storage->problem(), c.problem);
        // The log line names id, room and number, enough to trace the message.
        EXPECT_EQ(log.count(QStringLiteral("[Velorin WS] Message m2 of 111_777 (seq 2) not stored")), c.held ? 1 : 0);
        // The text of a message must not appear in the log, whichever way the store failed.
        EXPECT_FALSE(log.contains(QStringLiteral("tajné")));
    }

    // Storing works again, but while a number is held the notice stays.
    messages->failing.clear();
    // Placed by hand, since the connection of these tests does not track what has been caught up.
    // It makes storeSucceeded() answer false for m3.
    recorded.held = {{QStringLiteral("111_777"), 2}};
    storage->reportFailure(StorageHealth::Problem::diskFull);
    message({{"from", "420111"}, {"messageId", "m3"}, {"seq", 3}, {"roomId", "111_777"}, {"text", "x"}, {"isEncrypted", false}});
    // The count starts from zero because the last case of the loop had reset the Recorded. The
    // store of m3 was reported, but the answer was false and the notice stayed.
    EXPECT_EQ(recorded.storesSucceeded, 1);
    EXPECT_EQ(storage->problem(), StorageHealth::Problem::diskFull);
    // With nothing held any more, the store of m4 gets true as its answer and the problem is
    // withdrawn.
    recorded.held.clear();
    message({{"from", "420111"}, {"messageId", "m4"}, {"seq", 4}, {"roomId", "111_777"}, {"text", "x"}, {"isEncrypted", false}});
    EXPECT_EQ(storage->problem(), StorageHealth::Problem::none);
    // The store of a live message acknowledges it itself; history does not.
    Json history = Json::array();
    history.push_back({{"from", "420111"}, {"messageId", "m2"}, {"seq", 2}, {"roomId", "111_777"}, {"text", "x"}});
    // No bookkeeping is passed, so there is no mark for 111_777 and number 2 counts as new.
    batch(history);
    using Stored = QList<std::pair<QString, bool>>;
    EXPECT_EQ(recorded.deliveriesStored, (Stored{{QStringLiteral("m3"), true}, {QStringLiteral("m4"), true},
                                                 {QStringLiteral("m2"), false}}));
}

TEST_F(IncomingHandlerTest, TheUsersOwnMessageFromAnotherDeviceIsNeverOwedAnAcknowledgement) {
    // The user's own messages are written by upsertFromRemote, so this is the operation that has
    // to fail.
    messages->failing.insert(QStringLiteral("upsertFromRemote"));
    messages->failWith =
        std::make_exception_ptr(DatabaseException(QStringLiteral("database or disk is full"), SQLITE_FULL));
    message({{"from", "+420 777 123"}, {"to", "420111"}, {"messageId", "m1"}, {"seq", 1}, {"roomId", "111_777"},
             {"text", "x"}, {"isEncrypted", false}});
    // The number is held as for any other message. Only the acknowledgement is left out, as there
    // is no other sender waiting for it.
    EXPECT_EQ(recorded.held.size(), 1);
    EXPECT_TRUE(recorded.owed.isEmpty());
    messages->failing.clear();
    message({{"from", "+420 777 123"}, {"to", "420111"}, {"messageId", "m1"}, {"seq", 1}, {"roomId", "111_777"},
             {"text", "x"}, {"isEncrypted", false}});
    // A later successful store reports no delivery either, so an own message never enters the
    // acknowledgement bookkeeping at any point.
    EXPECT_TRUE(recorded.deliveriesStored.isEmpty());
}

TEST_F(IncomingHandlerTest, AMessageTheStoreDroppedMovesNoMarkAndShowsNothing) {
    // Unlike a failing operation, a refused id throws nothing: the store reports that it did not
    // take the message, and the handler has to look at that answer.
    messages->refused.insert(QStringLiteral("m1"));
    message({{"from", "420111"}, {"messageId", "m1"}, {"seq", 1}, {"roomId", "group_g"}, {"text", "x"}, {"isEncrypted", false}});
    EXPECT_TRUE(recorded.seqs.isEmpty());
    EXPECT_TRUE(recorded.notifications.isEmpty());
    // A dropped message is no proof that the disk works, so it must not be reported as a
    // successful store.
    EXPECT_EQ(recorded.storesSucceeded, 0);

    Json history = Json::array();
    history.push_back({{"from", "420111"}, {"messageId", "m1"}, {"seq", 1}, {"roomId", "group_g"}, {"text", "x"}});
    history.push_back({{"from", "420111"}, {"messageId", "m2"}, {"seq", 2}, {"roomId", "group_g"}, {"text", "y"}});
    batch(history);
    // In a batch the answer counts per message: m1 was refused and leaves no mark, while m2 from
    // the same call is recorded and remembered.
    EXPECT_EQ(recorded.seqs, (QList<std::pair<QString, qint64>>{{QStringLiteral("group_g"), 2}}));
    EXPECT_EQ(recorded.remembered, QStringList{QStringLiteral("m2")});
}

// The history is written in one call, so a refusal concerns the whole of it. Each entry's number
// has to be held in its own room, here 1 in group_g and 5 in group_h.
TEST_F(IncomingHandlerTest, HistoryTheDiskRefusedHoldsEveryNumberItCarried) {
    messages->failing.insert(QStringLiteral("upsertManyFromRemote"));
    messages->failWith =
        std::make_exception_ptr(DatabaseException(QStringLiteral("database or disk is full"), SQLITE_FULL));
    Json history = Json::array();
    history.push_back({{"from", "420111"}, {"messageId", "m1"}, {"seq", 1}, {"roomId", "group_g"}, {"text", "x"}});
    history.push_back({{"from", "420222"}, {"messageId", "m2"}, {"seq", 5}, {"roomId", "group_h"}, {"text", "y"}});
    test::LogCapture log;
    batch(history);
    EXPECT_TRUE(recorded.seqs.isEmpty());
    EXPECT_TRUE(recorded.remembered.isEmpty());
    EXPECT_EQ(recorded.held, (QList<std::pair<QString, qint64>>{{QStringLiteral("group_g"), 1},
                                                               {QStringLiteral("group_h"), 5}}));
    EXPECT_EQ(storage->problem(), StorageHealth::Problem::diskFull);
    // One line for the whole history, however many messages it carried.
    EXPECT_EQ(log.count(QStringLiteral("not stored, it will be asked for again")), 1);
}

// Another writer saves the session before the store does, `times` times.
std::function<QCoro::Task<void>(const QString &)> sessionTakenOn(const QString &operation, int *times) {
    // The hook throws before the fake carries out the operation, so nothing of the failed try is
    // stored. It counts down through the pointer: with 1 the first store fails and the second goes
    // through. The int belongs to the test and has to live as long as the hook can be called.
    return [operation, times](const QString &called) -> QCoro::Task<void> {
        if (called == operation && *times > 0) {
            --*times;
            throw SessionChangedException(QStringLiteral("420111.fake"));
        }
        co_return;
    };
}

TEST_F(IncomingHandlerTest, TheSessionStateOfAnOpeningIsStoredWithItsMessageAndOpenedAgainWhenTaken) {
    // Gives the fake cipher a content key of 32 bytes, so that the sealed frame can be opened.
    cipher->contentKey = QByteArray(32, '\x05');
    const Json frame = {{"from", "420111"}, {"seq", 4}, {"roomId", "r"}, {"text", ""}, {"contentKey", "env"}};
    // The fake names sessions after the sender's digits and numbers its states by opening. "state
    // after open #1" therefore tells which opening a stored update came from.
    SessionUpdate opened;
    opened.advance(QStringLiteral("420111.fake"), 1, QStringLiteral("state after open #1"));

    message(frame);
    ASSERT_EQ(messages->sessionUpdates.size(), 1);
    EXPECT_EQ(messages->sessionUpdates[0], opened);
    // Nothing was pending when the live message was opened, so it had no earlier, still unsaved
    // state to build on.
    EXPECT_TRUE(cipher->openings.at(0).basis.isEmpty());

    // A store that finds the session changed since the opening fails as a
    // whole; the message is opened again from the state that won.
    *messages = test::FakeMessageRepository();
    cipher->openings.clear();
    recorded = {};
    int losses = 1;
    // Set after the fake was replaced, because that assignment overwrites the hook too.
    messages->beforeEach = sessionTakenOn(QStringLiteral("insertIncomingMessage"), &losses);
    test::LogCapture log;
    message(frame);
    // Two openings but one stored message. The state that reaches the store has to be that of
    // opening #2; saving #1 would overwrite the session the other writer had saved in the
    // meantime.
    EXPECT_EQ(cipher->openings.size(), 2);
    EXPECT_EQ(messages->incoming.size(), 1);
    SessionUpdate openedAgain;
    openedAgain.advance(QStringLiteral("420111.fake"), 1, QStringLiteral("state after open #2"));
    EXPECT_EQ(messages->sessionUpdates, QList<SessionUpdate>{openedAgain});
    EXPECT_EQ(log.count(QStringLiteral("[Velorin WS] Message not stored, opening it again: ")), 1);
    // The second try is invisible to the connection: one number and one notification, as if the
    // first store had worked.
    EXPECT_EQ(recorded.seqs, (QList<std::pair<QString, qint64>>{{QStringLiteral("r"), 4}}));
    EXPECT_EQ(recorded.notifications.size(), 1);

    // Three times taken: the frame fails and nothing is recorded.
    *messages = test::FakeMessageRepository();
    cipher->openings.clear();
    recorded = {};
    // Three losses use up the handler's three tries. With one or two losses the message would
    // still be stored.
    losses = 3;
    messages->beforeEach = sessionTakenOn(QStringLiteral("insertIncomingMessage"), &losses);
    // The exception leaves the handler unchanged in type. The number stays unrecorded, so the
    // message does not pass for received.
    EXPECT_THROW(message(frame), SessionChangedException);
    EXPECT_EQ(cipher->openings.size(), 3);
    EXPECT_TRUE(messages->incoming.isEmpty());
    EXPECT_TRUE(recorded.seqs.isEmpty());
    EXPECT_TRUE(recorded.notifications.isEmpty());
}

TEST_F(IncomingHandlerTest, TheOwnMessageFromAnotherDeviceCarriesItsSessionStateToTheStore) {
    cipher->contentKey = QByteArray(32, '\x05');
    message({{"from", "420777123"}, {"to", "420555"}, {"text", ""}, {"contentKey", "env"}});
    ASSERT_EQ(messages->fromRemote.size(), 1);
    SessionUpdate opened;
    // The session belongs to the sending device, and its name starts with the digits of the own
    // account, not with the recipient's.
    opened.advance(QStringLiteral("420777123.fake"), 1, QStringLiteral("state after open #1"));
    EXPECT_EQ(messages->sessionUpdates, QList<SessionUpdate>{opened});
}

// --- batches ------------------------------------------------------------------------

Json entry(const char *id, Json seq, const char *room = "111_777") {
    // One history entry from 111. The sequence number is a Json so that a test can pass nullptr
    // for an entry without one.
    Json e = {{"from", "111"}, {"messageId", id}, {"text", "t"}, {"isEncrypted", false}, {"roomId", room}};
    // Null leaves the key out, whereas 0 is written as a number. The two cases are told apart here
    // because the handler has to skip both.
    if (!seq.is_null()) e["seq"] = seq;
    return e;
}

TEST_F(IncomingHandlerTest, ABatchStoresOnlyNewEntriesInOneCallWithoutNotifying) {
    // With the mark of 111_777 at 6, entries 5 and 6 are known and 7 is new. "seen" has number 8
    // but its id was already notified. 111_888 has no mark, so number 1 is new there. Entries
    // without a number, or with 0, cannot be compared and are left out. That leaves "seven" and
    // "other-room".
    BatchBookkeeping bookkeeping;
    bookkeeping.lastSeq = {{QStringLiteral("111_777"), 6}};
    bookkeeping.notifiedIds = {QStringLiteral("seen")};
    // The entries of both server rooms end up in the local room 111, so with this chat on screen
    // they are stored as read.
    gate->onScreen = QStringLiteral("111");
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
    // Seven entries at 100 each: the skipped ones came over the line as well and are counted.
    EXPECT_EQ(recorded.downloads, QList<qint64>{700});
    EXPECT_EQ(recorded.remembered, (QStringList{QStringLiteral("seven"), QStringLiteral("other-room")}));
    EXPECT_EQ(recorded.seqs,
              (QList<std::pair<QString, qint64>>{{QStringLiteral("111_777"), 7}, {QStringLiteral("111_888"), 1}}));
    EXPECT_TRUE(messages->incoming.isEmpty());
    EXPECT_TRUE(recorded.notifications.isEmpty());
    // History makes no notifications, so the gate has nothing to decide. Read or unread follows
    // from the room on screen alone.
    EXPECT_TRUE(recorded.gateAsked.isEmpty());
}

TEST_F(IncomingHandlerTest, ABatchWhoseEntriesWereAllSkippedStoresAndCountsNothing) {
    // When no entry is left there is no store and no count, even though the same skipped entries
    // would be counted in a batch that had a new one beside them.
    batch(Json::array({entry("a", nullptr), entry("b", 0)}));
    EXPECT_TRUE(messages->batches.isEmpty());
    EXPECT_TRUE(recorded.downloads.isEmpty());
    batch(Json::array());
    // A null value in place of a list is accepted like an empty one.
    batch(Json());
    EXPECT_TRUE(messages->calls.isEmpty());
}

TEST_F(IncomingHandlerTest, TheSameIdTwiceInOneBatchIsKeptTwice) {
    // The ids are compared with those notified before the batch, not with each other. The two
    // entries have different numbers, so both pass, and merging them is left to the store.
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
    // Written with a plus, so the contact 222 is found only if the sender is reduced to digits
    // first.
    fromBlocked["from"] = "+222";
    batch(Json::array({entry("ok", 1), fromBlocked, entry("ok2", 3)}));
    ASSERT_EQ(messages->batches.size(), 1);
    QStringList ids;
    for (const auto &m : messages->batches[0]) ids.append(m.id);
    EXPECT_EQ(ids, (QStringList{QStringLiteral("ok"), QStringLiteral("ok2")}));
    // A skipped entry must leave neither its id nor its number behind, while its neighbours 1 and
    // 3 go through.
    EXPECT_FALSE(recorded.remembered.contains(QStringLiteral("blocked")));
    EXPECT_FALSE(recorded.seqs.contains(std::pair<QString, qint64>{QStringLiteral("111_777"), 2}));
}

TEST_F(IncomingHandlerTest, ABatchLooksUpEachSenderOnce) {
    Contact blocked;
    blocked.phone = QStringLiteral("222");
    blocked.isBlocked = true;
    contacts->store(blocked);
    Json fromBlocked = entry("blocked1", 3);
    fromBlocked["from"] = "+222";
    Json fromBlockedAgain = entry("blocked2", 4);
    fromBlockedAgain["from"] = "222";
    // Three entries come from 111 and two from 222, once written as +222. The lookup is made once
    // per sender in digits, so five entries cost two lookups, and the answer "blocked" holds for
    // the second entry as well.
    batch(Json::array({entry("a", 1), entry("b", 2), fromBlocked, fromBlockedAgain, entry("c", 5)}));

    ASSERT_EQ(messages->batches.size(), 1);
    QStringList ids;
    for (const auto &m : messages->batches[0]) ids.append(m.id);
    EXPECT_EQ(ids, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(contacts->lookedUp.count(QStringLiteral("222")), 1);
    EXPECT_EQ(contacts->lookedUp.count(QStringLiteral("111")), 1);
}

TEST_F(IncomingHandlerTest, AFailingBatchEntryIsLoggedAndTheOthersKept) {
    test::LogCapture log;
    // Two entries fail in different ways: one has a timestamp that is not a number, the other is
    // not an object at all. Each costs its own log line and nothing else.
    Json badTime = entry("bad", 2);
    badTime["timestamp"] = "yesterday";
    batch(Json::array({entry("ok", 1), badTime, "not an object", entry("ok2", 3)}));
    ASSERT_EQ(messages->batches.size(), 1);
    EXPECT_EQ(messages->batches[0].size(), 2);
    EXPECT_EQ(log.count(QStringLiteral("[Velorin WS] Error parsing batch message: ")), 2);
    // Four entries at 100 each, including the two that could not be read.
    EXPECT_EQ(recorded.downloads, QList<qint64>{400});
}

// The states of a batch are built up in memory and written together with the messages. An entry
// therefore has to open from the state its predecessor left, since the database does not have it
// yet.
TEST_F(IncomingHandlerTest, EachBatchEntryOpensOnTopOfTheOnesBeforeAndAllStateIsStoredWithTheHistory) {
    cipher->contentKey = QByteArray(32, '\x05');
    Json first = entry("one", 1);
    first["contentKey"] = "env";
    Json second = entry("two", 2);
    second["contentKey"] = "env";
    BatchBookkeeping bookkeeping;
    // The mark 9 makes "known" with number 3 old history. It stands between the other two entries,
    // so opening it would show as a third opening.
    bookkeeping.lastSeq = {{QStringLiteral("111_888"), 9}};
    Json known = entry("known", 3, "111_888");
    known["contentKey"] = "env";
    const Json history = Json::array({first, known, second});

    batch(history, bookkeeping);
    ASSERT_EQ(cipher->openings.size(), 2) << "known history is passed over before anything is opened";
    EXPECT_TRUE(cipher->openings[0].basis.isEmpty());
    SessionUpdate afterFirst;
    afterFirst.advance(QStringLiteral("111.fake"), 1, QStringLiteral("state after open #1"));
    // The second entry starts from the result of the first, though nothing has been stored at this
    // point.
    EXPECT_EQ(cipher->openings[1].basis, afterFirst);
    SessionUpdate afterBoth;
    afterBoth.advance(QStringLiteral("111.fake"), 1, QStringLiteral("state after open #2"));
    // Only the last state of the session goes to the store: it already includes the step of the
    // first entry.
    EXPECT_EQ(messages->sessionUpdates, QList<SessionUpdate>{afterBoth});

    // Taken by another writer: the whole history is opened again, and stored
    // and recorded once.
    *messages = test::FakeMessageRepository();
    cipher->openings.clear();
    recorded = {};
    int losses = 1;
    messages->beforeEach = sessionTakenOn(QStringLiteral("upsertManyFromRemote"), &losses);
    batch(history, bookkeeping);
    // Two openings for each of the two tries. The results of the first try are thrown away as a
    // whole, because they rest on a state that another writer has replaced.
    EXPECT_EQ(cipher->openings.size(), 4);
    EXPECT_EQ(messages->batches.size(), 1);
    // Ids and numbers are reported after the successful store, so the lost try leaves no
    // duplicates.
    EXPECT_EQ(recorded.remembered, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_EQ(recorded.seqs,
              (QList<std::pair<QString, qint64>>{{QStringLiteral("111_777"), 1}, {QStringLiteral("111_777"), 2}}));
}

TEST_F(IncomingHandlerTest, BatchDeletionsApplyAfterTheHistoryIsStoredAndOnlyFromTheAuthorInTheMessagesRoom) {
    // The server's name of the chat with 111. Its local form is 111, which is what a stored
    // message is compared with.
    const char *room = "111_420777123";
    const std::pair<const char *, const char *> senders[] = {
        {"new", "111"}, {"old", "111"}, {"theirs", "555"}, {"mine", "420777123"}, {"elsewhere", "111"}};
    for (const auto &[id, sender] : senders) {
        Message m = storedMessage(QString::fromLatin1(id), QString::fromLatin1(sender), QStringLiteral("x"));
        // One message is put in another chat, so that its deletion fails on the room although the
        // id exists.
        m.roomId = QString::fromLatin1(id) == QLatin1String("elsewhere") ? QStringLiteral("222") : QStringLiteral("111");
        messages->store(m);
    }
    test::LogCapture log;
    // "new" is deleted right after being stored. "old" goes although its number is 0, which merely
    // leaves nothing to record. "theirs" stays, as the deletion comes from 111 and the message
    // from 555. "mine" goes because the own account asks for it. "elsewhere" lies in room 222, and
    // the last deletion names no room, so both are dropped.
    batch(Json::array({
        entry("new", 4, room),
        {{"type", "delete-message"}, {"messageId", "new"}, {"roomId", room}, {"seq", 5}},
        {{"type", "delete-message"}, {"messageId", "old"}, {"roomId", room}, {"seq", 0}},
        {{"type", "delete-message"}, {"messageId", "theirs"}, {"from", "111"}, {"roomId", room}, {"seq", 6}},
        {{"type", "delete-message"}, {"messageId", "mine"}, {"from", "+420 777 123"}, {"roomId", room}},
        {{"type", "delete-message"}, {"messageId", "elsewhere"}, {"roomId", room}, {"seq", 7}},
        {{"type", "delete-message"}, {"messageId", "old"}},
    }));
    // The order matters for "new": if the deletion ran first, the store would bring the message
    // back.
    EXPECT_EQ(messages->calls.first(), QStringLiteral("upsertManyFromRemote"));
    EXPECT_EQ(messages->deleted, (QStringList{QStringLiteral("new"), QStringLiteral("old"), QStringLiteral("mine")}));
    EXPECT_EQ(log.count(QStringLiteral("[Velorin WS] Deletion of theirs dropped: it does not come from the message's sender")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[Velorin WS] Deletion of elsewhere dropped: the message is in another room")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[Velorin WS] Deletion of old dropped: the frame names no room")), 1);
    // The deletions report 5, 6 and 7 before the history reports 4, so they run between the store
    // and the recording of its numbers. 6 and 7 belong to dropped deletions: the frame was dealt
    // with, and its number counts all the same.
    EXPECT_EQ(recorded.seqs, (QList<std::pair<QString, qint64>>{{QString::fromLatin1(room), 5},
                                                                {QString::fromLatin1(room), 6},
                                                                {QString::fromLatin1(room), 7},
                                                                {QString::fromLatin1(room), 4}}));
    EXPECT_FALSE(recorded.remembered.contains(QStringLiteral("old")));
    // The deletions count as entries of the list too: seven at 100 each.
    EXPECT_EQ(recorded.downloads, QList<qint64>{700});
}

// --- changes of stored messages -------------------------------------------------------

TEST_F(IncomingHandlerTest, DeletionsPinsAndPollUpdatesActOnlyOnAMessageOfTheFramesRoom) {
    // A one-to-one message is stored under the other party's phone, a group message under the
    // group's id. The frames below name the rooms in the server's form, so the handler has to
    // translate before it compares.
    Message oneToOne = storedMessage(QStringLiteral("m1"), QStringLiteral("420111"), QStringLiteral("x"));
    oneToOne.roomId = QStringLiteral("420111");
    messages->store(oneToOne);
    Message inGroup = storedMessage(QStringLiteral("g1"), QStringLiteral("420111"), QStringLiteral("x"));
    inGroup.roomId = QStringLiteral("group_a");
    messages->store(inGroup);
    const Json poll = {{"question", "Lunch?"}, {"options", Json::array()}};

    // The three kinds of change share one room check, so they are run through the same cases.
    // "applied" returns the length of the fake's list for that kind, and "change" is the word the
    // log uses.
    struct Kind {
        const char *type;
        std::function<void(Json)> handle;
        std::function<int()> applied;
        const char *change;
    };
    const Kind kinds[] = {
        {"delete-message", [&](Json f) { test::waitFor(handler->handleDelete(std::move(f))); },
         [&] { return int(messages->deleted.size()); }, "Deletion"},
        {"pin-message", [&](Json f) { test::waitFor(handler->handlePin(std::move(f))); },
         [&] { return int(messages->pins.size()); }, "Pin"},
        {"poll-update", [&](Json f) { test::waitFor(handler->handlePollUpdate(std::move(f))); },
         [&] { return int(messages->pollUpdates.size()); }, "Poll update"},
    };
    struct Case {
        const char *name;
        const char *messageId;
        Json room;
        const char *dropped;
    };
    // 420111_420777123 and "+420 111" both lead to 420111 and match m1. 420111_420999 does not,
    // although it contains the right phone, as the own account is not the other half. An absent
    // and an empty room are refused alike, since without a room there is nothing to check against.
    const Case cases[] = {
        {"the message's room", "m1", "420111_420777123", nullptr},
        {"the message's room in its local form", "m1", "+420 111", nullptr},
        {"the message's group", "g1", "group_a", nullptr},
        {"another chat", "m1", "420111_420999", "the message is in another room"},
        {"a group for a one-to-one message", "m1", "group_a", "the message is in another room"},
        {"another group", "g1", "group_b", "the message is in another room"},
        {"no room", "m1", nullptr, "the frame names no room"},
        {"an empty room", "m1", "", "the frame names no room"},
        {"a message that is not stored", "m9", "420111_420777123", "the message is not stored"},
    };
    for (const auto &kind : kinds) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(kind.type) + ", " + c.name);
            Json frame = {{"type", kind.type}, {"messageId", c.messageId}, {"isPinned", true}, {"pollData", poll}};
            // Null stands for a frame without the key.
            if (!c.room.is_null()) frame["roomId"] = c.room;
            // The repository is kept across the cases, so the count is compared with the one
            // before. The first two cases both delete m1, which relies on the fake still finding a
            // message after its deletion.
            const int before = kind.applied();
            test::LogCapture log;
            kind.handle(frame);
            EXPECT_EQ(kind.applied(), before + (c.dropped ? 0 : 1));
            if (c.dropped) {
                // A dropped change is explained by exactly one line, which names the kind, the
                // message and the reason.
                ASSERT_EQ(log.lines().size(), 1);
                EXPECT_EQ(log.lines()[0], QStringLiteral("[Velorin WS] %1 of %2 dropped: %3")
                                              .arg(QString::fromLatin1(kind.change), QString::fromLatin1(c.messageId),
                                                   QString::fromLatin1(c.dropped)));
            } else {
                EXPECT_TRUE(log.lines().isEmpty());
            }
        }
    }
}

TEST_F(IncomingHandlerTest, ADeletionRecordsASequenceOnlyWithRoomAndNumber) {
    Message stored = storedMessage(QStringLiteral("m1"), QStringLiteral("420111"), QStringLiteral("x"));
    stored.roomId = QStringLiteral("420111");
    messages->store(stored);
    const auto remove = [&](Json frame) { test::waitFor(handler->handleDelete(std::move(frame))); };
    // Number 0 deletes but records nothing. Without a room the deletion is dropped and number 3 is
    // lost with it. Number 4 deletes and is recorded. Number 5 names a foreign room: the message
    // stays, yet the number is recorded under the room the frame named.
    remove({{"messageId", "m1"}, {"seq", 0}, {"roomId", "420111_420777123"}});
    remove({{"messageId", "m1"}, {"seq", 3}});
    remove({{"messageId", "m1"}, {"seq", 4}, {"roomId", "420111_420777123"}});
    remove({{"messageId", "m1"}, {"seq", 5}, {"roomId", "420111_420999"}});
    EXPECT_EQ(messages->deleted, (QStringList{QStringLiteral("m1"), QStringLiteral("m1")}));
    EXPECT_EQ(recorded.seqs, (QList<std::pair<QString, qint64>>{{QStringLiteral("420111_420777123"), 4},
                                                                {QStringLiteral("420111_420999"), 5}}));
}

TEST_F(IncomingHandlerTest, ADeletionNamingASenderMustComeFromTheMessagesSenderOrTheOwnAccount) {
    Message theirs = storedMessage(QStringLiteral("theirs"), QStringLiteral("+420 111 222"), QStringLiteral("x"));
    theirs.roomId = QStringLiteral("group_a");
    messages->store(theirs);
    // A copy in the same group, so that the two messages differ only in id and author.
    Message mine = theirs;
    mine.id = QStringLiteral("mine");
    mine.sender = kOwnPhone;
    messages->store(mine);
    const auto remove = [&](Json frame) {
        // The right room is filled in for every frame, which leaves the sender as the one thing
        // that can refuse the deletion.
        frame["roomId"] = "group_a";
        test::waitFor(handler->handleDelete(std::move(frame)));
    };

    // Both are refused: a third party cannot delete a message of 420111222, and 420111222 cannot
    // delete one of the own account. The second frame names its sender under "sender" instead of
    // "from", which counts just the same.
    remove({{"messageId", "theirs"}, {"from", "420333444"}});
    remove({{"messageId", "mine"}, {"sender", "420111222"}});
    EXPECT_TRUE(messages->deleted.isEmpty());

    // The author matches in digits although the message was stored with +420 111 222. The own
    // account may delete too, and a frame that names no sender is accepted; an edit without a
    // sender is not.
    remove({{"messageId", "theirs"}, {"from", "420111222"}});
    remove({{"messageId", "mine"}, {"from", "+420 777 123"}});
    remove({{"messageId", "theirs"}});
    EXPECT_EQ(messages->deleted,
              (QStringList{QStringLiteral("theirs"), QStringLiteral("mine"), QStringLiteral("theirs")}));
}

TEST_F(IncomingHandlerTest, APollUpdateTakesAnObjectOrItsJsonTextAndRecordsTheMessagesRoom) {
    Message stored = storedMessage(QStringLiteral("m1"), QStringLiteral("420111"), QStringLiteral("x"));
    stored.roomId = QStringLiteral("420111");
    messages->store(stored);
    const Json poll = {{"question", "Lunch?"}, {"options", Json::array()}};
    // Every update aims at m1 in its proper room, so the outcome depends on the poll data alone.
    const auto update = [&](Json frame) {
        frame["messageId"] = "m1";
        frame["roomId"] = "420111_420777123";
        test::waitFor(handler->handlePollUpdate(std::move(frame)));
    };
    // The poll may come as JSON text or as an object. The third frame uses the key poll_data,
    // which is not read: it changes nothing and raises no error.
    update({{"pollData", poll.dump()}, {"seq", 5}});
    update({{"pollData", poll}, {"from", "+420 111"}});
    update({{"poll_data", poll}});
    EXPECT_THROW(update({{"pollData", "not json"}}), FormatException);
    // Valid JSON is not enough, as the text has to hold an object.
    EXPECT_THROW(update({{"pollData", "[1]"}}), FormatException);
    // A poll past its bounds is malformed as well, and said so.
    PollData tooMany{QStringLiteral("Lunch?"), {}, false, false};
    // The comparison with <= adds kMaxOptions + 1 options, one more than allowed.
    for (int i = 0; i <= PollData::kMaxOptions; ++i)
        tooMany.options.append(PollOption{QString::number(i), QStringLiteral("x"), {}});
    PollData tooLong{QStringLiteral("Lunch?"), {PollOption{QStringLiteral("a"), QString(1001, QLatin1Char('x')), {}}},
                     false, false};
    // A sealed question of a megabyte: far past the sealed form of any
    // question within the bound, refused before it is opened.
    const PollData sealedHuge{QString(1 << 20, QLatin1Char('A')), {}, false, true};
    for (const PollData &hostile : {tooMany, tooLong, sealedHuge}) {
        test::LogCapture log;
        // The polls go through their own toJson(), so the form is right and only the size can be
        // the reason for the refusal.
        EXPECT_THROW(update({{"pollData", hostile.toJson()}}), FormatException);
        EXPECT_TRUE(log.contains(QStringLiteral("[Velorin WS] Poll update of m1 dropped:")));
    }
    // Two of all the updates above were applied. The ignored key and the refused polls must not
    // have reached the store.
    ASSERT_EQ(messages->pollUpdates.size(), 2);
    EXPECT_EQ(messages->pollUpdates[0].poll.question, QStringLiteral("Lunch?"));
    // The author the frame names goes with it; none is the server's own count.
    EXPECT_EQ(messages->pollUpdates[0].sender, QString());
    EXPECT_EQ(messages->pollUpdates[1].sender, QStringLiteral("+420 111"));
    // The local room of the stored message; the bookkeeping turns it into the server's.
    EXPECT_EQ(recorded.seqs, (QList<std::pair<QString, qint64>>{{QStringLiteral("420111"), 5}}));
}

TEST_F(IncomingHandlerTest, APinNeedsAMessageIdAndRecordsNoSequence) {
    Message stored = storedMessage(QStringLiteral("m1"), QStringLiteral("420111"), QStringLiteral("x"));
    stored.roomId = QStringLiteral("group_a");
    messages->store(stored);
    const auto pin = [&](Json frame) { test::waitFor(handler->handlePin(std::move(frame))); };
    // Without an id the frame is passed over. The second one has no isPinned, which is taken as
    // false, so it unpins. Its number 3 is not recorded, unlike that of a deletion.
    pin({{"isPinned", true}, {"roomId", "group_a"}});
    pin({{"messageId", "m1"}, {"roomId", "group_a"}, {"seq", 3}});
    ASSERT_EQ(messages->pins.size(), 1);
    EXPECT_FALSE(messages->pins[0].isPinned);
    EXPECT_TRUE(recorded.seqs.isEmpty());
}

// --- acknowledgements and reports ---------------------------------------------------

TEST_F(IncomingHandlerTest, AnAckRaisesTheMessageToSentAndRecordsTheRoomsSequence) {
    // Id and room are independent of each other: an ack without a room still raises its message,
    // and one without an id still records its number. The message is named by "id" here, not by
    // "messageId" as in other frames.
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
        // Emptied together with the fake, so each case sees nothing but its own changes.
        recorded = {};
        test::waitFor(handler->handleAck(c.frame));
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
    // The status is chosen by the caller and not read from the frame, which only names the
    // message.
    const auto report = [&](Json frame, MessageStatus status) {
        test::waitFor(handler->handleStatusReport(std::move(frame), status));
    };
    report({{"messageId", "m1"}, {"from", "111"}}, MessageStatus::delivered);
    report({{"messageId", "m1"}}, MessageStatus::read);
    // Without an id there is nothing to change, so the report is ignored and two changes remain.
    report({{"from", "111"}}, MessageStatus::read);
    ASSERT_EQ(messages->statusChanges.size(), 2);
    EXPECT_EQ(messages->statusChanges[0].status, MessageStatus::delivered);
    EXPECT_EQ(messages->statusChanges[1].status, MessageStatus::read);
    // An id of the wrong type is malformed, which is reported, unlike a missing one.
    EXPECT_THROW(report({{"messageId", 5}}, MessageStatus::read), FormatException);
}

// --- edits -----------------------------------------------------------------------------

TEST_F(IncomingHandlerTest, EditsApplyOnlyFromTheAuthorOrTheOwnAccountAndOnlyWhenTheyOpen) {
    // The stored message keeps its content key as Base64 text, while encrypt() takes the raw
    // bytes. A sealed edit opens only if the stored key is the one it was sealed with.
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
    // The author is compared in digits, so +420 111 matches 420111, and the own account may edit
    // as well. An edit that names no sender is dropped. A sealed edit also needs a stored key that
    // opens it; with no key or another one the old text stays.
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
        // Given to every case, including those whose edit is dropped.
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
        // A dropped edit is settled and will not succeed later, so its number is recorded like
        // that of an applied one.
        EXPECT_EQ(recorded.seqs, (QList<std::pair<QString, qint64>>{{QStringLiteral("111_777"), 12}}));
    }
}

TEST_F(IncomingHandlerTest, AnEditThatDoesNotOpenIsLoggedAsSuch) {
    // The stored key is well formed but does not open the text of the edit. The CryptoException is
    // caught by the handler and turned into a log line, so the frame does not fail.
    messages->store(storedMessage(QStringLiteral("m"), QStringLiteral("420111"), QStringLiteral("old"),
                                  QString::fromLatin1(QByteArray(32, '\x06').toBase64())));
    test::LogCapture log;
    edit({{"messageId", "m"}, {"newText", "bm9wZQ=="}, {"from", "420111"}, {"isEncrypted", true}});
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin edit] content key did not open the edit: CryptoException: ")));
}

TEST_F(IncomingHandlerTest, AStoredKeyThatIsNotBase64FailsTheEditBeforeItsSequenceIsRecorded) {
    // A damaged key differs from a wrong one: it cannot even be read, so the frame fails with an
    // exception and its number stays unrecorded, whereas an edit that merely does not open is
    // dropped with its number recorded.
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
    const auto leave = [&](Json frame) { test::waitFor(handler->handleUserLeftGroup(std::move(frame))); };
    // The phone has to be the bare digits of the own account. With a plus in front it is logged as
    // somebody leaving and nothing is cleared; the same goes for a missing phone, which the log
    // shows as null. A frame without a group has nothing to clear.
    leave({{"groupId", "group_g"}, {"phone", "+420777123"}});
    leave({{"groupId", "group_g"}});
    leave({{"phone", "420777123"}});
    EXPECT_TRUE(messages->roomsCleared.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin WS] User +420777123 left group group_g")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin WS] User null left group group_g")));

    leave({{"groupId", "group_g"}, {"phone", "420777123"}});
    EXPECT_EQ(messages->roomsCleared, QStringList{QStringLiteral("group_g")});
    // The group has a row among the contacts too, and it goes together with the messages.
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
    const auto deleted = [&](Json frame) { test::waitFor(handler->handleContactDeleted(std::move(frame))); };
    // The messages go in all three cases, even for 333, which has no contact. The row goes only
    // for 111: 222 keeps its row, because the block is stored in it and would be forgotten
    // otherwise.
    for (const char *phone : {"111", "222", "333"}) deleted({{"contactPhone", phone}});
    // A null phone is ignored and must not clear a room.
    deleted({{"contactPhone", nullptr}});
    EXPECT_EQ(messages->roomsCleared, (QStringList{QStringLiteral("111"), QStringLiteral("222"), QStringLiteral("333")}));
    EXPECT_EQ(contacts->deleted, QStringList{QStringLiteral("111")});
}

TEST_F(IncomingHandlerTest, ForcedLogoutWipesTheAccountThenStartsTheShellsLogout) {
    bool wipedBeforeShell = false;
    // A handler with its own callback, which looks at the repository at the moment the shell's
    // logout begins. Seeing logoutCount at 1 there proves the order, which could not be told from
    // the final counts.
    handler = makeHandler([this, &wipedBeforeShell]() -> QCoro::Task<void> {
        wipedBeforeShell = messages->logoutCount == 1;
        ++shellLogouts;
        co_return;
    });
    test::waitFor(handler->handleIdentityChangedLogout());
    // The shell's logout has to run even if the handler is destroyed right away, so the result is
    // polled for instead of being expected at once.
    handler.reset();
    ASSERT_TRUE(test::waitUntil([&] { return shellLogouts == 1; }));
    EXPECT_EQ(messages->logoutCount, 1);
    EXPECT_TRUE(wipedBeforeShell);
}

TEST_F(IncomingHandlerTest, AProfileUpdateVersionsChangedPhotosAndKeepsUnchangedOnes) {
    struct Case {
        const char *name;
        std::optional<QString> stored;
        Json photo;
        std::optional<QString> passed;
    };
    // A photo address gets the current time as its version, so a new picture leads to a new
    // address.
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
        ASSERT_TRUE(test::waitUntil([&] { return contacts->profiles.size() == 1; }));
        EXPECT_EQ(contacts->profiles[0].phone, QStringLiteral("420111"));
        EXPECT_EQ(contacts->profiles[0].name, QStringLiteral("Anna"));
        EXPECT_EQ(contacts->profiles[0].photoUrl, c.passed);
        // The picture is fetched under the versioned address, the same one the contact gets.
        // Without a photo there is nothing to fetch.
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
    // The nested profile wins over the outer fields, so 999 is not used. This form spells the key
    // photoUrl, while the flat one above uses photoURL; both are read.
    contactUpdate({{"profile", {{"phone", "420111"}, {"photoUrl", "https://x/a.png"}}}, {"phone", "999"}});
    ASSERT_EQ(contacts->profiles.size(), 1);
    EXPECT_EQ(contacts->profiles[0].phone, QStringLiteral("420111"));
    // A missing name arrives as an empty one. QString compares null and empty as equal, so this
    // does not tell them apart.
    EXPECT_EQ(contacts->profiles[0].name, QString());
    EXPECT_EQ(contacts->profiles[0].photoUrl, QStringLiteral("https://x/a.png?v=") + QString::number(kNow));

    *contacts = test::FakeContactRepository();
    // A nested profile without a phone is dropped and does not fall back to the outer 999.
    contactUpdate({{"profile", {{"name", "No phone"}}}, {"phone", "999"}});
    // The own account is recognised by its digits and the update ends there, before the public key
    // could be stored.
    contactUpdate({{"phone", "+420 777 123"}, {"name", "Me"}, {"publicKey", "KEY"}});
    EXPECT_TRUE(contacts->calls.isEmpty());
    EXPECT_TRUE(secureStorage->entries.isEmpty());
}

// Only a key that replaces a different known one means a new identity. The first key for a
// contact, or the same one again, leaves sessions and the verified flag as they are.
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
        // A new resolver for each case, so no key can carry over from the one before. The handler
        // received its services when it was built, so it has to be built again to use this one.
        resolver = std::make_shared<WebSocketPublicKeyResolver>(secureStorage);
        handler = makeHandler(LogoutCallback());
        // The known key is placed in secure storage under the resolver's own name for it, as if an
        // earlier run had left it there.
        if (c.known) secureStorage->entries.insert(WebSocketPublicKeyResolver::storageKey(QStringLiteral("420111")), *c.known);
        // Set in all cases, so that its absence afterwards can only come from the update.
        secureStorage->entries.insert(EncryptionKeyManager::verifiedFlagKey(QStringLiteral("420111")), QStringLiteral("true"));

        // Whether the sessions are forgotten is settled within the update.
        contactUpdate({{"phone", "420111"}, {"publicKey", "KEY-B"}});
        // The new key is in force in all three cases; they differ only in what is reset.
        EXPECT_EQ(test::waitFor(resolver->resolvePublicKey(QStringLiteral("420111"))), QStringLiteral("KEY-B"));
        EXPECT_EQ(cipher->forgotten, c.reset ? QStringList{QStringLiteral("420111")} : QStringList{});
        // The flag vouched for the old key, so it goes exactly when the key changes.
        EXPECT_EQ(secureStorage->entries.contains(EncryptionKeyManager::verifiedFlagKey(QStringLiteral("420111"))),
                  !c.reset);
    }
}

} // namespace
} // namespace velorin
