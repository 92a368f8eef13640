// The push processing against the same relay fixtures as the websocket path:
// simulated devices seal real messages for this desktop, whose real
// repositories store what its socket delivers, and the push processor works
// on the same database with its own session cipher.

#include "infra/firebase/incoming_push_message_processor.h"

#include "core/crypto/content_crypto.h"
#include "core/crypto/crypto_utils.h"
#include "core/utils/app_exception.h"
#include "core/utils/preferences.h"
#include "data/local/app_database.h"
#include "data/local/daos/message_dao.h"
#include "data/local/group_members_cache.h"
#include "data/repository/default_contact_repository.h"
#include "data/repository/default_message_repository.h"
#include "infra/desktop/notification_helper.h"
#include "infra/firebase/incoming_call_screen.h"
#include "infra/firebase/push_messaging_service.h"
#include "infra/firebase/rest_poster.h"
#include "infra/websocket/websocket_public_key_resolver.h"
#include "models/contact.h"
#include "models/message.h"
#include "support/database_fixture.h"
#include "support/desktop/desktop_harness.h"
#include "support/device/simulated_device.h"
#include "support/fakes/fake_identity_keys.h"
#include "support/fakes/fixed_locale.h"
#include "support/fakes/manual_clock.h"
#include "support/log_capture.h"
#include "support/relay/relay_server.h"
#include "support/session_device.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velorin {
namespace {

using test::RelayJson;
using Data = platform::PushData;

QString s8(const char *text) {
    return QString::fromUtf8(text);
}

// The account this desktop is signed in to; the next two are its contacts. The server's name for a
// one-to-one room joins both numbers, as in `420111222333_420777123456`, while rows and
// notifications of that chat go by the peer's number alone.
const QString kOwn = QStringLiteral("420777123456");
const QString kBob = QStringLiteral("420111222333");
const QString kCarol = QStringLiteral("420555666777");
const QString kPlaceholder = QStringLiteral("[Cannot decrypt message]");
// Start of the manual clock in milliseconds since the epoch. `kNow + 60000`, used for muting, lies
// one minute ahead of it, and the mute cannot run out while a test takes its time.
constexpr qint64 kNow = 1'700'000'000'000;

class RecordingPoster : public RestPoster {
public:
    struct Post {
        QString path;
        QMap<QString, QString> headers;
        QByteArray body;
    };

    QCoro::Task<void> postJson(QString path, QMap<QString, QString> headers, QByteArray body) override {
        // Recorded before the throw, so an attempt that fails still counts in `pushAcksFor`.
        posts.append(Post{path, headers, body});
        if (fail) throw AppException(QStringLiteral("The server did not answer."));
        co_return;
    }

    QList<Post> posts;
    bool fail = false;
};

class RecordingCallScreen : public IncomingCallScreen {
public:
    QCoro::Task<void> showIncomingCall(IncomingCall call) override {
        calls.append(call);
        co_return;
    }
    QList<IncomingCall> calls;
};

// As a free function it keeps its parameters in the coroutine's own frame. A lambda that was
// itself a coroutine would read its captures from the closure object, which may be gone before the
// task ends. The list is reached by pointer and has to outlive the task.
QCoro::Task<void> recordMedia(QList<MessageMediaRefs> *requests, MessageMediaRefs media) {
    requests->append(std::move(media));
    co_return;
}

QCoro::Task<QMap<QString, QString>> bearer() {
    co_return QMap<QString, QString>{{QStringLiteral("Authorization"), QStringLiteral("Bearer token-1")}};
}

// The data map a push server makes of a chat frame the relay forwards: its
// values as texts, and the content key sealed for the one device it reaches.
Data pushDataOf(const RelayJson &frame, const QString &deviceAddress) {
    Data data;
    for (const auto &[key, value] : frame.items()) {
        // Without `type`, a chat message reaches the processor as a push that names no type,
        // unlike the ones built by `change`. `contentKeys` is replaced further down by the one key
        // meant for this device.
        if (key == "type" || key == "contentKeys" || key == "to" || key == "seq") continue;
        const QString name = key == "from" ? QStringLiteral("sender") : QString::fromStdString(key);
        if (value.is_string())
            data.insert(name, QString::fromStdString(value.get<std::string>()));
        else if (value.is_boolean())
            data.insert(name, value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false"));
        else if (!value.is_null())
            data.insert(name, QString::fromStdString(value.dump()));
    }
    if (auto keys = frame.find("contentKeys"); keys != frame.end() && keys->contains(deviceAddress.toStdString()))
        data.insert(QStringLiteral("contentKey"), QString::fromStdString((*keys)[deviceAddress.toStdString()]));
    return data;
}

// Runs both delivery paths against one database: the relay feeds the harness and its real
// repositories, and `process` sends a push through a processor built for it alone. The fakes for
// notifications, REST posts, calls and time are shared by the processors of a test, so their
// records add up over several pushes.
class PushProcessorTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(relay.listen());
        const QString dir = tempPath(QStringLiteral("desk"));
        QDir().mkpath(dir);
        desktop = std::make_unique<test::DesktopHarness>(relay, QDir(dir).filePath(QStringLiteral("prefs.json")));
        desktop->linkIdentity(identity);
        // The real repositories write what the socket brings into the database under `desk`, the
        // same one `processorServices` passes on. Identity, sessions and signed-in user are set
        // before the connection is made and registered.
        desktop->enableSessions(dir, kOwn, identity, test::DesktopHarness::Repositories::Real);
        desktop->storeSignedInUser(kOwn, QStringLiteral("Desk"));
        ASSERT_TRUE(desktop->connectAndRegister(kOwn, QStringLiteral("Desk"), {kBob, kCarol}));
        // A peer starts a session from published prekeys, so the desktop's have to be out before a
        // simulated device seals a message for it.
        ASSERT_TRUE(desktop->waitForPublishedPrekeys(kOwn));
        bob = device(kBob, QStringLiteral("b-phone"));
    }

    void TearDown() override {
        QCoreApplication::processEvents();
        // `SetUp` may have stopped at an assertion before the desktop existed, and gtest still
        // calls this. The order matters: queued work runs, the database finishes, the desktop
        // closes, and then the folder with its files is given up.
        if (desktop) test::settleDatabase(desktop->sessions()->database());
        desktop.reset();
        TempDirTest::TearDown();
    }

    std::unique_ptr<test::SimulatedDevice> device(const QString &phone, const QString &deviceId) {
        auto simulated = std::make_unique<test::SimulatedDevice>(relay.url(), phone, deviceId,
                                                                 CryptoUtils::generateKeyPair(), tempDir());
        // EXPECT and not ASSERT, because the fatal form returns without a value, which a function
        // with a result does not allow.
        EXPECT_TRUE(simulated->registerDevice({kOwn}));
        EXPECT_TRUE(simulated->publishPrekeys());
        return simulated;
    }

    // Number and device id joined by a dot, the form under which `contentKeys` lists its devices;
    // `pushDataOf` finds this desktop's key by it. It needs a desktop that already has its device
    // id.
    QString desktopAddress() const { return kOwn + QLatin1Char('.') + *desktop->manager().deviceId(); }
    AppDatabase &database() { return desktop->sessions()->database(); }

    // A new processor for each push carries nothing over in memory, so what a second push knows of
    // the first comes from the database and the shared services.
    std::unique_ptr<IncomingPushMessageProcessor> processor() {
        return std::make_unique<IncomingPushMessageProcessor>(processorServices());
    }

    IncomingPushMessageProcessor::Services processorServices() {
        IncomingPushMessageProcessor::Services services;
        services.database = &database();
        // The key pair the desktop was linked with, so the push path works for the same identity
        // as the socket path.
        services.identityKeys = std::make_shared<test::FakeIdentityKeys>(identity);
        services.publicKeys = std::make_shared<WebSocketPublicKeyResolver>(desktop->secureStorage);
        services.preferences = desktop->preferences;
        services.notifications = notifications;
        services.groupMembers = desktop->groupMembers;
        services.mediaCache = desktop->mediaCache;
        // The request is noted and nothing is fetched; whether a picture is found afterwards
        // depends on what a test put into `cachedFiles`.
        services.cacheMedia = [this](MessageMediaRefs media) { return recordMedia(&cachedMedia, std::move(media)); };
        services.cachedFile = [this](const QString &key) -> std::optional<QString> {
            if (!cachedFiles.contains(key)) return std::nullopt;
            return cachedFiles.value(key);
        };
        services.rest = poster;
        services.headers = [] { return bearer(); };
        services.callScreen = callScreen;
        // The counter belongs to the fixture, so ids run on over several processors: `id-1`,
        // `id-2`. It moves when an id is asked for, which lets a test see that a push with an id
        // of its own took none.
        services.newId = [this] { return QStringLiteral("id-%1").arg(++idCount); };
        services.clock = clock;
        services.locale = locale;
        return services;
    }

    void process(Data data, IncomingPushMessageProcessor::ChatOpen isChatOpen = {}) {
        // An empty `isChatOpen` counts as no chat being open. The processor is a local that lives
        // to the end of this function, past the event processing below, so the work left running
        // does not outlast it there.
        auto push = processor();
        test::waitFor(push->processDataMessage(std::move(data), std::move(isChatOpen)));
        // The acknowledgement and the media caching run without being waited for.
        QCoreApplication::processEvents();
    }

    // A chat from `from` whose delivery to this desktop the relay holds back:
    // the frame as the relay would have forwarded it.
    RelayJson heldBack(test::SimulatedDevice &from, const test::SimulatedDevice::Chat &chat) {
        // Set before the send and for one frame, so the chat sent next is held back and later ones
        // pass.
        relay.dropFrames(QStringLiteral("message"), test::RelayServer::Direction::FromRelay, 1);
        // Counting first makes the wait end with this chat's frame and not with one of an earlier
        // call, so `back()` is the frame just sent.
        const int before = static_cast<int>(relay.receivedOfType(QStringLiteral("message")).size());
        from.sendChat(kOwn, chat);
        EXPECT_TRUE(relay.waitForReceived(QStringLiteral("message"), before + 1));
        RelayJson frame = relay.receivedOfType(QStringLiteral("message")).back();
        // Fields set on the relay's side when it forwards. `seq` grows first, so the first frame
        // gets sequence 1 and the time `kNow + 1`, and later frames have later times.
        frame["roomId"] = Message::resolveRoomId(kOwn, from.phone()).toStdString();
        frame["seq"] = ++seq;
        frame["timestamp"] = kNow + seq;
        return frame;
    }

    // Hands the frame to this desktop's socket and waits until its repository
    // announced the message.
    bool deliverBySocket(const RelayJson &frame) {
        const QString id = QString::fromStdString(frame["messageId"].get<std::string>());
        // The listener is in place before the frame is sent, so the announcement cannot be missed.
        // A message the push has already stored is announced as well, which the push-first case
        // relies on.
        bool seen = false;
        auto connection = QObject::connect(desktop->messageRepository.get(), &DefaultMessageRepository::messageEvents,
                                           desktop->messageRepository.get(),
                                           [&](const Message &message) { seen = seen || message.id == id; });
        relay.sendToAccount(kOwn, frame);
        const bool done = test::waitUntil([&] { return seen; });
        // The lambda refers to the locals `seen` and `id`, so the connection has to end before
        // they do.
        QObject::disconnect(connection);
        return done;
    }

    std::optional<MessageEntry> row(const QString &id) {
        return test::waitFor(database().messageDao().getMessageById(id));
    }
    std::optional<Contact> contact(const QString &id) {
        return test::waitFor(desktop->contactRepository->getContact(id));
    }

    // The chat notification of a room, as the helper shows it.
    std::optional<platform::LocalNotification> shownFor(const QString &roomId) const {
        // The helper files a chat's notification under a hash of its room, so a newer message
        // takes the place of the older one. A test that expects silence has to clear `onScreen`
        // first, or an older entry would look like a new one.
        const auto found = localNotifications->onScreen.find(NotificationHelper::roomHash(roomId));
        if (found == localNotifications->onScreen.end()) return std::nullopt;
        return found->second;
    }

    int pushAcksFor(const QString &messageId) const {
        int count = 0;
        for (const auto &post : poster->posts)
            if (nlohmann::ordered_json::parse(post.body.toStdString())["messageId"] == messageId.toStdString()) ++count;
        return count;
    }

    // A plain one-to-one message from Bob, as a push server forwards a frame
    // that says it is not sealed.
    static Data plainFromBob(const QString &id, const QString &text) {
        // With `isEncrypted` set to `false` and no `contentKey`, the text is stored as it stands,
        // so tests about storing, counting and notifying need no session.
        return Data{{QStringLiteral("sender"), kBob},
                    {QStringLiteral("roomId"), Message::resolveRoomId(kOwn, kBob)},
                    {QStringLiteral("messageId"), id},
                    {QStringLiteral("timestamp"), QString::number(kNow)},
                    {QStringLiteral("text"), text},
                    {QStringLiteral("isEncrypted"), QStringLiteral("false")}};
    }

    const EcKeyPair identity = CryptoUtils::generateKeyPair();
    // Declared before `desktop` and `bob`, which both use it: members are destroyed in reverse
    // order, so the relay outlives them.
    test::RelayServer relay;
    std::unique_ptr<test::DesktopHarness> desktop;
    std::unique_ptr<test::SimulatedDevice> bob;
    // This and `locale` have to stay above `notifications`, whose initialiser reads both, because
    // members are initialised in the order they are declared.
    std::shared_ptr<test::FakeLocalNotifications> localNotifications = std::make_shared<test::FakeLocalNotifications>();
    std::shared_ptr<test::FixedLocale> locale = std::make_shared<test::FixedLocale>(QLocale(QLocale::English));
    std::shared_ptr<NotificationHelper> notifications =
        std::make_shared<NotificationHelper>(localNotifications, locale);
    std::shared_ptr<RecordingPoster> poster = std::make_shared<RecordingPoster>();
    std::shared_ptr<RecordingCallScreen> callScreen = std::make_shared<RecordingCallScreen>();
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>(kNow);
    QList<MessageMediaRefs> cachedMedia;
    QMap<QString, QString> cachedFiles;
    int idCount = 0;
    qint64 seq = 0;
};

// Whichever path brings a sealed message first, it is opened once and stored
// once, the other path finds it and leaves its text, and the session goes on:
// a later message on the socket still opens.
TEST_F(PushProcessorTest, AMessageBothPathsDeliverIsOpenedAndStoredOnce) {
    enum class Order { SocketFirst, PushFirst, Together, PushTwice };
    struct Case {
        const char *name;
        Order order;
        // -1: either, as the paths race.
        int pushAcks;
        bool pushNotifies;
    };
    // The push acknowledges and notifies when it stored the message itself. After the socket it
    // finds the row and does neither; a second push finds the row of the first, so the total stays
    // at 1.
    const Case cases[] = {
        {"the socket, then the push", Order::SocketFirst, 0, false},
        {"the push, then the socket", Order::PushFirst, 1, true},
        {"both at once", Order::Together, -1, false},
        {"the push twice", Order::PushTwice, 1, true},
    };
    // The rounds share Bob's chat and session. The unread count therefore has to equal the round,
    // from 1 to 4, and session state lost in one round would show up as a message that does not
    // open in a later one.
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        localNotifications->onScreen.clear();
        const QString text = QStringLiteral("hello %1").arg(++round);
        const RelayJson frame = heldBack(*bob, {.text = text});
        const QString id = QString::fromStdString(frame["messageId"].get<std::string>());
        const Data data = pushDataOf(frame, desktopAddress());

        switch (c.order) {
        case Order::SocketFirst:
            ASSERT_TRUE(deliverBySocket(frame));
            process(data);
            EXPECT_TRUE(log.contains(QStringLiteral("[Velorin push] Message ") + id +
                                     QStringLiteral(" already in DB, skipping notification.")));
            break;
        case Order::PushFirst:
            process(data);
            ASSERT_TRUE(deliverBySocket(frame));
            break;
        case Order::Together: {
            // A named local, because the task started below goes on after its statement and needs
            // the processor until it has been waited for.
            auto push = processor();
            IncomingPushMessageProcessor::ChatOpen noChatOpen;
            auto running = push->processDataMessage(data, std::move(noChatOpen));
            // The push has been started but not awaited, so the socket's frame comes in while the
            // push may still be under way.
            ASSERT_TRUE(deliverBySocket(frame));
            test::waitFor(std::move(running));
            QCoreApplication::processEvents();
            break;
        }
        case Order::PushTwice:
            process(data);
            process(data);
            break;
        }

        const auto stored = row(id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->messageText, text);
        EXPECT_EQ(stored->chatId, kBob);
        EXPECT_EQ(stored->status, MessageStatus::delivered);
        EXPECT_FALSE(stored->pendingDecryptCiphertext);
        // The key is kept for a one-to-one message too, whatever the field's name suggests: edits,
        // reactions and polls that follow are sealed with the content key of the message they
        // belong to.
        ASSERT_TRUE(stored->groupContentKey);
        EXPECT_EQ(contact(kBob)->unreadCount, round) << "each message counts once";
        if (c.pushAcks >= 0) {
            EXPECT_EQ(pushAcksFor(id), c.pushAcks);
        }
        // When both run together, the path that stores first decides whether the push notifies, so
        // either result is acceptable.
        if (c.order != Order::Together) {
            EXPECT_EQ(shownFor(kBob).has_value(), c.pushNotifies);
        }
    }

    const QString after = QStringLiteral("after the race");
    // This one goes out after the four rounds without being held back. It can be opened if the two
    // ciphers have left the stored session in a state that the next message fits.
    bob->sendChat(kOwn, {.text = after, .messageId = QStringLiteral("after")});
    ASSERT_TRUE(test::waitUntil([&] { return row(QStringLiteral("after")).has_value(); }));
    EXPECT_EQ(row(QStringLiteral("after"))->messageText, after);
}

// The push of a message that opens a new session, the way a first message
// arrives when the desktop was not connected.
TEST_F(PushProcessorTest, ThePushOpensTheFirstMessageOfANewSessionAndTheSocketGoesOnFromIt) {
    // Carol has sent nothing yet, so her first message also sets up the session, and the push is
    // the one to do it. `c2` then comes by the socket and opens from the state the push has saved.
    auto carol = device(kCarol, QStringLiteral("c-phone"));
    const RelayJson first = heldBack(*carol, {.text = QStringLiteral("first"), .messageId = QStringLiteral("c1")});
    process(pushDataOf(first, desktopAddress()));
    EXPECT_EQ(row(QStringLiteral("c1"))->messageText, QStringLiteral("first"));

    carol->sendChat(kOwn, {.text = QStringLiteral("second"), .messageId = QStringLiteral("c2")});
    ASSERT_TRUE(test::waitUntil([&] { return row(QStringLiteral("c2")).has_value(); }));
    EXPECT_EQ(row(QStringLiteral("c2"))->messageText, QStringLiteral("second"));
}

// A row that the other path stores while the push opens its copy stands as
// it was stored: its status, read flag and text.
TEST_F(PushProcessorTest, ARowStoredWhileThePushOpensItIsNeverDowngraded) {
    const RelayJson frame = heldBack(*bob, {.text = QStringLiteral("caption"), .messageId = QStringLiteral("m1")});
    Data data = pushDataOf(frame, desktopAddress());
    // The image makes the push's version differ, as it would store a picture label in place of the
    // text; the table of `ANewMessageIsStoredFromTheFieldsOfThePush` shows this. A row that still
    // reads `caption` was not overwritten.
    data.insert(QStringLiteral("imageUrl"), QStringLiteral("https://media.example/1.jpg"));

    auto push = processor();
    // The store runs its statements in order: the push's first look finds
    // nothing, then this row is written before the push has opened its copy.
    IncomingPushMessageProcessor::ChatOpen noChatOpen;
    auto running = push->processDataMessage(data, std::move(noChatOpen));
    auto entry = MessageEntryCompanion::insert(QStringLiteral("m1"), kBob, kBob, QStringLiteral("caption"), kNow);
    // `read` is further along than the `delivered` that a push writes, so a downgrade would be
    // visible.
    entry.status = MessageStatus::read;
    entry.isRead = true;
    auto storing = database().messageDao().insertMessage(std::move(entry));
    test::waitFor(std::move(running));
    test::waitFor(std::move(storing));
    QCoreApplication::processEvents();

    const auto stored = row(QStringLiteral("m1"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->messageText, QStringLiteral("caption"));
    EXPECT_EQ(stored->status, MessageStatus::read);
    EXPECT_TRUE(stored->isRead);
    // Having lost the race, the push stays silent: no notification for a message that is already
    // read, and no acknowledgement.
    EXPECT_FALSE(shownFor(kBob));
    EXPECT_EQ(pushAcksFor(QStringLiteral("m1")), 0);
}

// What a message that did not open shows: never its received body where the
// message came sealed; a message that says plainly that it is not sealed is
// shown as sent, as on the socket.
TEST_F(PushProcessorTest, ABodyThatDidNotOpenIsNeverShownWhereTheMessageCameSealed) {
    struct Case {
        const char *name;
        QString room;
        QString text;
        // A missing flag and `false` are different things. Without the flag the message counts as
        // sealed and its body is withheld; the text `false` is what lets it be shown.
        std::optional<QString> isEncrypted;
        // Its presence marks the message as sealed even where `isEncrypted` says `false`, as the
        // case with the key that is no envelope expects.
        std::optional<QString> contentKey;
        QString stored;
    };
    const QString group = QStringLiteral("group_team");
    const Case cases[] = {
        {"one-to-one, no key, no flag", kBob, QStringLiteral("psst"), std::nullopt, std::nullopt, kPlaceholder},
        {"one-to-one, no key, sealed", kBob, QStringLiteral("psst"), QStringLiteral("true"), std::nullopt,
         kPlaceholder},
        {"one-to-one, no key, plain", kBob, QStringLiteral("psst"), QStringLiteral("false"), std::nullopt,
         QStringLiteral("psst")},
        {"one-to-one, a key that is no envelope", kBob, QStringLiteral("psst"), QStringLiteral("false"),
         QStringLiteral("bm90IGFuIGVudmVsb3Bl"), kPlaceholder},
        {"group, no key, no flag", group, QStringLiteral("psst"), std::nullopt, std::nullopt, kPlaceholder},
        {"group, no key, sealed, no body", group, QString(), QStringLiteral("true"), std::nullopt, kPlaceholder},
        {"group, no key, plain", group, QStringLiteral("psst"), QStringLiteral("false"), std::nullopt,
         QStringLiteral("psst")},
    };
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("sealed-%1").arg(++round);
        Data data{{QStringLiteral("sender"), kBob},
                  {QStringLiteral("roomId"), c.room},
                  {QStringLiteral("messageId"), id},
                  {QStringLiteral("text"), c.text}};
        if (c.isEncrypted) data.insert(QStringLiteral("isEncrypted"), *c.isEncrypted);
        if (c.contentKey) data.insert(QStringLiteral("contentKey"), *c.contentKey);
        process(data);
        const auto stored = row(id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->messageText, c.stored);
        // Where the placeholder hides a body, the row keeps that body as received: `psst` without
        // a key gives the placeholder as text and `psst` as pending. A message shown as sent and
        // one with an empty body have nothing pending.
        const auto sealedBody =
            c.stored == kPlaceholder && !c.text.isEmpty() ? std::optional<QString>(c.text) : std::nullopt;
        EXPECT_EQ(stored->pendingDecryptCiphertext, sealedBody) << "kept for a later attempt";
    }
}


// Values may be literals or QStrings, keys are Latin-1. An empty list gives a push with nothing
// but its type, as one of the call offers uses.
Data change(const char *type, std::initializer_list<std::pair<const char *, QString>> fields) {
    Data data{{QStringLiteral("type"), QString::fromLatin1(type)}};
    for (const auto &[key, value] : fields) data.insert(QString::fromLatin1(key), value);
    return data;
}

// The key has to be the content key of the message the poll belongs to, which the tests take from
// what `sendChat` returned for it.
QString sealedPollText(const QString &question, const QByteArray &key) {
    PollData poll;
    poll.question = question;
    poll.options = {PollOption{QStringLiteral("a"), QStringLiteral("Yes"), {kBob}}};
    return QString::fromStdString(ContentCrypto::sealPoll(poll, key).toJson().dump());
}

class PushRemoteChangeTest : public PushProcessorTest {
protected:
    void SetUp() override {
        PushProcessorTest::SetUp();
        // `m1` arrives by the socket, so the pushes act on a row the other path has stored
        // together with its content key. `sent` holds that key for sealing the changes.
        sent = bob->sendChat(kOwn, {.text = QStringLiteral("original"), .messageId = QStringLiteral("m1")});
        ASSERT_TRUE(test::waitUntil([&] { return row(QStringLiteral("m1")).has_value(); }));
        // This name is the title the reaction's notification is expected to carry.
        test::waitFor(desktop->contactRepository->upsertProfileInfo(kBob, QStringLiteral("Bob"), std::nullopt));
        localNotifications->onScreen.clear();
    }

    QString sealed(const QString &text) const { return CryptoUtils::encrypt(text, sent.contentKey); }

    test::SimulatedDevice::Sent sent;
    // The accepted changes below name Bob's room in both ways, by this id and by the chat's own id
    // `kBob`.
    const QString bobRoom = Message::resolveRoomId(kOwn, kBob);
    const QString carolRoom = Message::resolveRoomId(kOwn, kCarol);
};

// Changes that do not come from the message's room or author leave it as it
// was, as on the socket.
TEST_F(PushRemoteChangeTest, ForgedChangesAreDropped) {
    // Well formed but sealed with a fresh key, so the edit fails when it is opened and not because
    // of its shape.
    const QString unopenable = CryptoUtils::encrypt(QStringLiteral("forged"), CryptoUtils::generateContentKey());
    const QString poll = sealedPollText(QStringLiteral("Q?"), sent.contentKey);
    // The edits by Carol and without a sender are sealed with the real key of `m1`, so their
    // refusal comes from the sender and not from the cipher. The last case has no `type`: the
    // `reaction` field alone makes it a reaction, and the same rule applies to it.
    const struct Case {
        const char *name;
        Data data;
    } cases[] = {
        {"a deletion naming no room", change("delete-message", {{"messageId", "m1"}})},
        {"a deletion in another room", change("delete-message", {{"messageId", "m1"}, {"roomId", carolRoom}})},
        {"a deletion by another sender",
         change("delete-message", {{"messageId", "m1"}, {"roomId", bobRoom}, {"sender", kCarol}})},
        {"an edit by another sender",
         change("message-edit",
                {{"messageId", "m1"}, {"sender", kCarol}, {"isEncrypted", "true"}, {"newText", sealed("forged")}})},
        {"an edit naming no sender",
         change("message-edit", {{"messageId", "m1"}, {"isEncrypted", "true"}, {"newText", sealed("forged")}})},
        {"an unsealed edit of a sealed message",
         change("message-edit", {{"messageId", "m1"}, {"sender", kBob}, {"newText", "forged"}})},
        {"a sealed edit that does not open",
         change("message-edit",
                {{"messageId", "m1"},
                 {"sender", kBob},
                 {"isEncrypted", "true"},
                 {"newText", unopenable}})},
        {"a pin in another room",
         change("pin-message", {{"messageId", "m1"}, {"roomId", carolRoom}, {"isPinned", "true"}})},
        {"a pin naming no room", change("pin-message", {{"messageId", "m1"}, {"isPinned", "true"}})},
        {"a poll update in another room",
         change("poll-update",
                {{"messageId", "m1"}, {"roomId", carolRoom}, {"pollData", poll}})},
        {"a reaction from outside the chat",
         change("reaction", {{"messageId", "m1"}, {"sender", kCarol}, {"emoji", sealed(QStringLiteral("x"))}})},
        {"a reaction without a type from outside the chat",
         Data{{QStringLiteral("messageId"), QStringLiteral("m1")},
              {QStringLiteral("sender"), kCarol},
              {QStringLiteral("reaction"), sealed(QStringLiteral("x"))}}},
    };
    // The cases share the row of `m1`, so a change let through by one would be caught there and
    // again in those that follow.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        process(c.data);
        const auto stored = row(QStringLiteral("m1"));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->messageText, QStringLiteral("original"));
        EXPECT_FALSE(stored->isEdited);
        EXPECT_FALSE(stored->isPinned);
        EXPECT_FALSE(stored->pollData);
        EXPECT_TRUE(stored->reactions.isEmpty());
        EXPECT_TRUE(localNotifications->onScreen.empty());
        EXPECT_TRUE(log.contains(QStringLiteral("dropped"))) << "one line says why";
    }
    // An accepted deletion also evicts the media cached for its message, so the empty list shows
    // that the refused ones did not get that far.
    EXPECT_TRUE(desktop->mediaCache->evictedMessages.isEmpty());
}

// The same changes from the message's room and author, one after another.
TEST_F(PushRemoteChangeTest, ChangesFromTheRoomAndAuthorAreApplied) {
    // The steps work on one row, so their order counts: the reactions and the pin come while the
    // message still stands, and the deletion, which replaces its text, comes last.
    process(change("reaction", {{"messageId", "m1"}, {"sender", kBob}, {"emoji", sealed(s8("👍"))}}));
    EXPECT_EQ(row(QStringLiteral("m1"))->reactions.value(kBob), s8("👍"));
    const auto shown = shownFor(kBob);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, QStringLiteral("Bob"));
    EXPECT_EQ(shown->body, s8("Reacted to a message: 👍"));

    localNotifications->onScreen.clear();
    // The plus sign shows that the number is normalised before it is compared with the own
    // account. The reaction is then filed under `me` and not under the number.
    const QString ownSender = QStringLiteral("+") + kOwn;
    process(change("reaction", {{"messageId", "m1"}, {"sender", ownSender}, {"emoji", sealed(s8("❤"))}}));
    EXPECT_EQ(row(QStringLiteral("m1"))->reactions.value(QStringLiteral("me")), s8("❤"));
    EXPECT_FALSE(shownFor(kBob)) << "one's own reaction is not news to oneself";

    // Muting holds back the notification and nothing else, so the reaction is still stored. The
    // mute is lifted again for the steps that follow.
    test::waitFor(desktop->contactRepository->setMutedUntil(kBob, QDateTime::fromMSecsSinceEpoch(kNow + 60000)));
    process(change("reaction", {{"messageId", "m1"}, {"sender", kBob}, {"emoji", sealed(s8("😂"))}}));
    EXPECT_EQ(row(QStringLiteral("m1"))->reactions.value(kBob), s8("😂"));
    EXPECT_FALSE(shownFor(kBob)) << "a muted chat";
    test::waitFor(desktop->contactRepository->setMutedUntil(kBob, std::nullopt));

    process(change("reaction", {{"messageId", "m1"}, {"sender", kBob}, {"emoji", QString()}}));
    EXPECT_EQ(row(QStringLiteral("m1"))->reactions.value(kBob), s8("😂")) << "an empty value changes nothing";

    process(change("message-edit",
                   {{"messageId", "m1"}, {"sender", kBob}, {"isEncrypted", "true"}, {"newText", sealed("changed")}}));
    EXPECT_EQ(row(QStringLiteral("m1"))->messageText, QStringLiteral("changed"));

    process(change("pin-message", {{"messageId", "m1"}, {"roomId", bobRoom}, {"isPinned", "true"}}));
    EXPECT_TRUE(row(QStringLiteral("m1"))->isPinned);
    // Right room, unknown message: the change is let go and must not create a row to hold the pin.
    process(change("pin-message", {{"messageId", "unknown"}, {"roomId", bobRoom}, {"isPinned", "true"}}));
    EXPECT_FALSE(row(QStringLiteral("unknown")));

    {
        // A text never turns into a poll.
        test::LogCapture log;
        // Sealed with the key of `m1` and sent for its own room, so the text that the message
        // already carries is what stops the update.
        const QString takeover = sealedPollText(QStringLiteral("Lunch?"), sent.contentKey);
        process(change("poll-update", {{"messageId", "m1"}, {"roomId", kBob}, {"pollData", takeover}}));
        EXPECT_FALSE(row(QStringLiteral("m1"))->pollData);
        EXPECT_TRUE(log.contains(QStringLiteral("Poll update of m1 dropped: the message carries other content")));
    }
    // A poll message whose poll is not stored takes it from the update.
    const auto pollMessage =
        bob->sendChat(kOwn, {.text = QStringLiteral("[Poll] Lunch?"), .messageId = QStringLiteral("m2")});
    ASSERT_TRUE(test::waitUntil([&] { return row(QStringLiteral("m2")).has_value(); }));
    // Sealed with the key of `m2`, as the one in `sent` belongs to `m1`. The same text is used
    // twice, first under Carol's name and then under Bob's, so the sender alone makes the
    // difference.
    const QString lunch = sealedPollText(QStringLiteral("Lunch?"), pollMessage.contentKey);
    {
        // Not from another sender than the message's.
        test::LogCapture log;
        process(change("poll-update", {{"messageId", "m2"}, {"roomId", kBob}, {"sender", kCarol}, {"pollData", lunch}}));
        EXPECT_FALSE(row(QStringLiteral("m2"))->pollData);
        EXPECT_TRUE(log.contains(QStringLiteral("Poll update of m2 dropped: it does not come from the message's sender")));
    }
    process(change("poll-update", {{"messageId", "m2"}, {"roomId", kBob}, {"sender", kBob}, {"pollData", lunch}}));
    const auto poll = row(QStringLiteral("m2"))->pollData;
    ASSERT_TRUE(poll);
    EXPECT_EQ(poll->question, QStringLiteral("Lunch?")) << "opened with the message's key";
    EXPECT_FALSE(poll->isEncrypted);

    test::LogCapture log;
    // `[1]` is valid JSON but no object, so it cannot be read as a poll. The failure is logged and
    // the stored poll stays as it was.
    process(change("poll-update", {{"messageId", "m2"}, {"roomId", kBob}, {"pollData", QStringLiteral("[1]")}}));
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin push] poll update failed:")));
    EXPECT_EQ(row(QStringLiteral("m2"))->pollData, poll);

    process(change("delete-message", {{"messageId", "m1"}, {"roomId", kBob}}));
    EXPECT_EQ(row(QStringLiteral("m1"))->messageText, deletedMessageMarker);
    EXPECT_EQ(desktop->mediaCache->evictedMessages, QStringList{QStringLiteral("m1")});
}


// Works on a copy, so one base can serve many cases. A field that is already there is replaced:
// `sender` set to `kOwn` takes Bob's place.
Data with(Data data, std::initializer_list<std::pair<const char *, QString>> fields) {
    for (const auto &[key, value] : fields) data.insert(QString::fromLatin1(key), value);
    return data;
}

Data without(Data data, const char *key) {
    data.remove(QString::fromLatin1(key));
    return data;
}

// Where a new message is stored and what it keeps of the push's fields.
TEST_F(PushProcessorTest, ANewMessageIsStoredFromTheFieldsOfThePush) {
    struct Case {
        const char *name;
        Data data;
        // None: nothing is stored.
        std::optional<QString> chat;
        // Without a sender a one-to-one message has no chat to go to and is dropped, while a group
        // message still has its room and is stored under `Unknown`.
        QString sender;
        QString text;
        qint64 timestamp = kNow;
        std::optional<QList<double>> audioSamples;
        std::optional<qint64> fileSize;
    };
    const QString group = QStringLiteral("group_team");
    const Data plain = plainFromBob(QStringLiteral("n"), QStringLiteral("hi"));
    // 9000000000000000000 still fits into a signed 64-bit number, whose limit is near 9.22e18, so
    // it is the range of a date that rejects it. Of the samples `1, x ,2.5` the parts 1 and 2.5
    // are kept, whereas `12kB` gives no size at all, not 12. The sender `+420 111 222 333` leads
    // to the chat with the bare digits, and the row keeps the spelling it came in.
    const Case cases[] = {
        {"a one-to-one push under the server's room", plain, kBob, kBob, QStringLiteral("hi")},
        {"a sender written with a plus and spaces", with(plain, {{"sender", "+420 111 222 333"}}), kBob,
         QStringLiteral("+420 111 222 333"), QStringLiteral("hi")},
        {"a group push without a sender", without(with(plain, {{"roomId", group}}), "sender"), group,
         QStringLiteral("Unknown"), QStringLiteral("hi")},
        {"a one-to-one push without a sender", without(plain, "sender"), std::nullopt, {}, {}},
        {"a message of the own account", with(plain, {{"sender", kOwn}}), std::nullopt, {}, {}},
        {"a group message of the own account", with(plain, {{"sender", kOwn}, {"roomId", group}}), std::nullopt, {},
         {}},
        {"an image with a caption", with(plain, {{"imageUrl", "https://media.example/1.jpg"}}), kBob, kBob,
         s8("📷 Fotka")},
        {"an empty image URL", with(plain, {{"imageUrl", ""}}), kBob, kBob, QStringLiteral("hi")},
        {"a file without a name", with(plain, {{"fileUrl", "https://media.example/f"}}), kBob, kBob, s8("📄 Soubor")},
        {"a named file", with(plain, {{"fileUrl", "https://media.example/f"}, {"fileName", "report.pdf"}}), kBob,
         kBob, s8("📄 report.pdf")},
        {"a time that is not a number", with(plain, {{"timestamp", "soon"}}), kBob, kBob, QStringLiteral("hi"),
         kNow + 5},
        {"a time beyond what a date holds", with(plain, {{"timestamp", "9000000000000000000"}}), kBob, kBob,
         QStringLiteral("hi"), kNow + 5},
        {"voice samples with a part that is not a number", with(plain, {{"audioSamples", "1, x ,2.5"}}), kBob, kBob,
         QStringLiteral("hi"), kNow, QList<double>{1.0, 2.5}},
        {"a file size", with(plain, {{"fileSize", "1234"}}), kBob, kBob, QStringLiteral("hi"), kNow, std::nullopt,
         1234},
        {"a file size that is not a number", with(plain, {{"fileSize", "12kB"}}), kBob, kBob, QStringLiteral("hi")},
    };
    // Five milliseconds past the time in the pushes, so a row tells which source its timestamp
    // came from.
    clock->set(kNow + 5);
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("new-%1").arg(++round);
        // Replaces the id of the base, so no case finds the row of an earlier one and is skipped
        // as already stored.
        process(with(c.data, {{"messageId", id}}));
        const auto stored = row(id);
        ASSERT_EQ(stored.has_value(), c.chat.has_value());
        if (!stored) continue;
        EXPECT_EQ(stored->chatId, *c.chat);
        EXPECT_EQ(stored->sender, c.sender);
        EXPECT_EQ(stored->messageText, c.text);
        EXPECT_EQ(stored->timestamp, c.timestamp);
        EXPECT_EQ(stored->audioSamples, c.audioSamples);
        EXPECT_EQ(stored->fileSizeBytes, c.fileSize);
        EXPECT_EQ(stored->status, MessageStatus::delivered);
    }

    // `id-1` is the first id the fixture hands out: the pushes above brought their own and used up
    // none.
    process(without(plain, "messageId"));
    EXPECT_TRUE(row(QStringLiteral("id-1"))) << "a push without an id gets a fresh one";
}

TEST_F(PushProcessorTest, ANewMessageIsCountedAndNotifiedUnlessItsChatIsOpenOrMuted) {
    // The processor asks with the id of the chat, not with the server's room, which for Bob would
    // be both numbers joined.
    const auto open = [](const QString &room) { return room == kBob; };
    process(with(plainFromBob(QStringLiteral("o1"), QStringLiteral("seen")), {{"senderName", "Bobby"}}), open);
    EXPECT_TRUE(row(QStringLiteral("o1"))->isRead);
    EXPECT_EQ(contact(kBob)->unreadCount, 0);
    EXPECT_FALSE(shownFor(kBob)) << "the chat is open";

    process(with(plainFromBob(QStringLiteral("o2"), QStringLiteral("hi")), {{"senderName", "Bobby"}}));
    EXPECT_FALSE(row(QStringLiteral("o2"))->isRead);
    EXPECT_EQ(contact(kBob)->unreadCount, 1);
    auto shown = shownFor(kBob);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, QStringLiteral("Bobby")) << "no name is stored: the sender's own";
    EXPECT_EQ(shown->body, QStringLiteral("hi"));

    test::waitFor(desktop->contactRepository->upsertProfileInfo(kBob, QStringLiteral("Bob"), std::nullopt));
    // The push still says `Bobby`, so the title shows that the stored name wins over the one that
    // was sent.
    process(with(plainFromBob(QStringLiteral("o3"), QStringLiteral("again")), {{"senderName", "Bobby"}}));
    EXPECT_EQ(shownFor(kBob)->title, QStringLiteral("Bob"));
    EXPECT_EQ(contact(kBob)->unreadCount, 2);

    // The notification of `o3` would otherwise still be on screen and hide that the muted message
    // brought none.
    localNotifications->onScreen.clear();
    test::waitFor(desktop->contactRepository->setMutedUntil(kBob, QDateTime::fromMSecsSinceEpoch(kNow + 60000)));
    process(plainFromBob(QStringLiteral("o4"), QStringLiteral("muted")));
    EXPECT_EQ(contact(kBob)->unreadCount, 3);
    EXPECT_FALSE(shownFor(kBob)) << "a muted chat";

    const QString group = QStringLiteral("group_team");
    test::waitFor(desktop->contactRepository->upsertProfileInfo(group, QStringLiteral("Team"), std::nullopt));
    process(with(plainFromBob(QStringLiteral("o5"), QStringLiteral("all")), {{"roomId", group}}));
    ASSERT_TRUE(shownFor(group));
    EXPECT_EQ(shownFor(group)->title, QStringLiteral("Team"));

    test::waitFor(desktop->contactRepository->ensureContactExists(kCarol));
    test::waitFor(desktop->contactRepository->setBlocked(kCarol, true));
    // The room is still Bob's; the changed sender alone gets the message dropped.
    process(with(plainFromBob(QStringLiteral("o6"), QStringLiteral("spam")), {{"sender", kCarol}}));
    EXPECT_FALSE(row(QStringLiteral("o6"))) << "a blocked sender leaves no trace";
    EXPECT_FALSE(shownFor(kCarol));
}

// Written by hand: the acknowledgement the server expects for a message that
// arrived by push.
TEST_F(PushProcessorTest, AStoredMessageIsAcknowledgedOverRestAndAFailureChangesNothing) {
    process(with(plainFromBob(QStringLiteral("a1"), QStringLiteral("hi")), {{"sender", "+420 111 222 333"}}));
    ASSERT_EQ(poster->posts.size(), 1);
    EXPECT_EQ(poster->posts[0].path, QStringLiteral("/api/delivery-ack-http"));
    EXPECT_EQ(poster->posts[0].headers.value(QStringLiteral("Authorization")), QStringLiteral("Bearer token-1"));
    // Compared byte for byte, so the order of the fields counts as well. `roomId` and `sender` go
    // back as they came, the latter with its plus and spaces, and `phone` is the own account.
    EXPECT_EQ(poster->posts[0].body,
              QByteArray(R"({"roomId":"420111222333_420777123456","messageId":"a1","sender":"+420 111 222 333",)"
                         R"("phone":"420777123456"})"));

    process(with(plainFromBob(QStringLiteral("a2"), QStringLiteral("hi")), {{"roomId", "group_team"}}));
    ASSERT_EQ(poster->posts.size(), 2);
    EXPECT_EQ(poster->posts[1].body,
              QByteArray(R"({"roomId":"group_team","messageId":"a2","sender":"420111222333","phone":"420777123456"})"));

    test::LogCapture log;
    poster->fail = true;
    process(plainFromBob(QStringLiteral("a3"), QStringLiteral("hi")));
    EXPECT_TRUE(row(QStringLiteral("a3")));
    EXPECT_TRUE(shownFor(kBob));
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin push] delivery acknowledgement not sent:")));

    poster->fail = false;
    // The poster works again, but the row exists, so no new attempt follows. The 1 counted below
    // is the attempt that failed.
    process(plainFromBob(QStringLiteral("a3"), QStringLiteral("hi")));
    EXPECT_EQ(pushAcksFor(QStringLiteral("a3")), 1) << "a stored message is not acknowledged again";
}

// Once its media are cached, the notification of an image message shows the
// picture; a chat that was not notified gets none.
TEST_F(PushProcessorTest, TheCachedPictureJoinsTheNotificationThatWasShown) {
    const QString picture = tempPath(QStringLiteral("picture.jpg"));
    QFile file(picture);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("jpeg");
    file.close();
    const QString image = QStringLiteral("https://media.example/1.jpg");
    // The key is the message id followed by `::0`. `p2` gets a file as well, so the missing
    // notification at the end is due to the mute and not to a missing picture.
    cachedFiles.insert(QStringLiteral("p1::0"), picture);
    cachedFiles.insert(QStringLiteral("p2::0"), picture);

    process(with(plainFromBob(QStringLiteral("p1"), QStringLiteral("look")), {{"imageUrl", image}}));
    ASSERT_EQ(cachedMedia.size(), 1);
    EXPECT_EQ(cachedMedia[0].messageId, QStringLiteral("p1"));
    EXPECT_EQ(cachedMedia[0].roomId, kBob);
    EXPECT_EQ(cachedMedia[0].imageUrl, image);
    // The picture is added by work that `process` does not wait for, so this polls until the path
    // appears.
    ASSERT_TRUE(test::waitUntil([&] { return shownFor(kBob) && !shownFor(kBob)->details.picturePath.isEmpty(); }));
    EXPECT_EQ(shownFor(kBob)->details.picturePath, picture);
    EXPECT_EQ(shownFor(kBob)->body, s8("📷 Fotka"));

    localNotifications->onScreen.clear();
    test::waitFor(desktop->contactRepository->setMutedUntil(kBob, QDateTime::fromMSecsSinceEpoch(kNow + 60000)));
    process(with(plainFromBob(QStringLiteral("p2"), QStringLiteral("look")), {{"imageUrl", image}}));
    EXPECT_EQ(cachedMedia.size(), 2) << "media are cached for a muted chat too";
    // A check for absence means something once the leftover work is done; before that, the
    // notification might just not have come yet.
    test::settleDatabase(database());
    EXPECT_FALSE(shownFor(kBob));
}

TEST_F(PushProcessorTest, CallsAndFinishedImagesAreShownAndWinOverAReactionKey) {
    // The stray `emoji` must not turn the offer into a reaction. The two offers also spell their
    // fields differently, `senderPhone` with `call_type` and `from` with `callType`, and both
    // spellings have to be read.
    process(change("call-offer",
                   {{"senderPhone", kBob}, {"call_type", "video"}, {"callerName", "Bob"}, {"emoji", "x"}}));
    process(change("call-offer", {{"from", kCarol}, {"callType", "audio"}}));
    // An offer without fields still reaches the call screen: caller and handle stay empty, and the
    // call type falls back to audio.
    process(change("call-offer", {}));
    ASSERT_EQ(callScreen->calls.size(), 3);
    // The push names no call id, so the call takes `id-1` from `newId`, and the same id has to
    // appear again in `extra`.
    const IncomingCall video{QStringLiteral("id-1"),
                             QStringLiteral("Bob"),
                             QStringLiteral("Velorin"),
                             kBob,
                             IncomingCall::kVideo,
                             30000,
                             false,
                             {{QStringLiteral("remotePhone"), kBob},
                              {QStringLiteral("callType"), QStringLiteral("video")},
                              {QStringLiteral("callId"), QStringLiteral("id-1")}}};
    EXPECT_EQ(callScreen->calls[0], video);
    EXPECT_EQ(callScreen->calls[1].handle, kCarol);
    EXPECT_EQ(callScreen->calls[1].callerName, kCarol);
    EXPECT_EQ(callScreen->calls[1].type, IncomingCall::kAudio);
    EXPECT_EQ(callScreen->calls[2].handle, QString());
    EXPECT_EQ(callScreen->calls[2].callerName, QString());
    EXPECT_EQ(callScreen->calls[2].extra.value(QStringLiteral("callType")), QStringLiteral("audio"));

    // An empty job id gives nothing to show. The next push has one, and its type wins over the
    // `reaction` field.
    process(change("ai-done", {{"jobId", ""}}));
    EXPECT_TRUE(localNotifications->onScreen.empty());
    process(change("ai-done", {{"jobId", "job-7"}, {"reaction", "x"}}));
    EXPECT_EQ(localNotifications->onScreen.count(NotificationHelper::kAiResultId), 1u);
}

// The push messaging service hands each message to a processor of its own.
TEST_F(PushProcessorTest, AMessageThePushServiceReceivesIsProcessedOnce) {
    auto plugin = std::make_shared<test::FakePushMessaging>();
    PushMessagingService::Handlers handlers;
    handlers.processMessage = [this](platform::PushData data) {
        // Services and data are moved into the call, so the task has what it needs after this
        // handler has returned and its locals are gone.
        auto services = processorServices();
        IncomingPushMessageProcessor::ChatOpen noChatOpen;
        return IncomingPushMessageProcessor::processOnce(std::move(services), std::move(data), std::move(noChatOpen));
    };
    PushMessagingService service(plugin, desktop->preferences, std::move(handlers));
    test::waitFor(service.initialize());

    plugin->deliver(plainFromBob(QStringLiteral("s1"), QStringLiteral("by push")));
    // `deliver` is not awaited, so the acknowledgement serves as the sign that the message has
    // gone through the processor.
    ASSERT_TRUE(test::waitUntil([&] { return pushAcksFor(QStringLiteral("s1")) == 1; }));
    EXPECT_EQ(row(QStringLiteral("s1"))->messageText, QStringLiteral("by push"));
    EXPECT_TRUE(shownFor(kBob));
}

} // namespace
} // namespace velorin
