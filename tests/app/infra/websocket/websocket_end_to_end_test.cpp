// The desktop against the relay with simulated devices playing the other
// users and the phone: the whole path of a frame through the app's own
// protocol classes.

#include "core/crypto/crypto_utils.h"
#include "core/crypto/device_link_service.h"
#include "core/phone_utils.h"
#include "core/utils/app_exception.h"
#include "core/utils/preferences.h"
#include "data/local/app_database.h"
#include "data/local/daos/crypto_session_dao.h"
#include "data/local/daos/message_dao.h"
#include "data/local/database_exception.h"
#include "data/local/sql_connection.h"
#include "data/local/sqlcipher.h"
#include "support/log_capture.h"
#include "infra/websocket/websocket_event_streams.h"
#include "infra/websocket/websocket_manager.h"
#include "infra/websocket/websocket_message_transport.h"
#include "infra/websocket/websocket_prekey_api.h"
#include "models/contact.h"
#include "models/message.h"
#include "support/desktop/desktop_harness.h"
#include "support/device/simulated_device.h"
#include "support/relay/relay_server.h"
#include "support/session_device.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <QDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace velorin {
namespace {

using test::RelayJson;

// Both numbers are digits only. Messages from the friend are stored under the room kFriend, while
// the relay names the same chat "420111222333_420777123456", which the tests build as kFriend, an
// underscore and kOwn.
const QString kOwn = QStringLiteral("420777123456");
const QString kFriend = QStringLiteral("420111222333");

// The message repository's side of an arriving message that tests need from
// it: the delivery acknowledgement and, for a message stored read, the read
// acknowledgement. Everything else is recorded as the fake does.
class AcknowledgingRepository : public test::FakeMessageRepository {
public:
    explicit AcknowledgingRepository(std::shared_ptr<MessageTransport> transport) : m_transport(std::move(transport)) {}

    // The acknowledgements go out after the fake has recorded the message, so an exception thrown
    // while recording leaves the message unacknowledged. The transport is copied into the
    // coroutine before the first suspension, so the code after it touches no member of the
    // repository. `message` is passed on as a copy because its id, sender and read flag are still
    // needed afterwards.
    QCoro::Task<bool> insertIncomingMessage(Message message, SessionUpdate sessions) override {
        auto transport = m_transport;
        auto recording = test::FakeMessageRepository::insertIncomingMessage(message, std::move(sessions));
        const bool taken = co_await std::move(recording);
        transport->sendDeliveryConfirmation(message.id, message.sender);
        if (message.isRead) transport->sendReadConfirmation(message.id, message.sender);
        co_return taken;
    }

private:
    std::shared_ptr<MessageTransport> m_transport;
};

// Keeps what arrives in the desktop's own database, as the message
// repository does: each message row in one transaction with the session
// state that opening it produced. `failuresLeft` stores fail before any
// write, as a repository whose lookups fail would.
class StoringRepository : public AcknowledgingRepository {
public:
    // The database is borrowed and belongs to the desktop harness, so a repository must not be
    // asked to store anything once the harness is gone.
    StoringRepository(std::shared_ptr<MessageTransport> transport, AppDatabase *database)
        : AcknowledgingRepository(std::move(transport)), m_database(database) {}

    // The row and session state are written before the base class runs. When `store` throws, the
    // exception leaves here at once: nothing is recorded in `incoming` and no acknowledgement is
    // sent. Callers rely on that to tell a stored message from a failed one.
    QCoro::Task<bool> insertIncomingMessage(Message message, SessionUpdate sessions) override {
        QList<Message> one{message};
        co_await store(std::move(one), sessions);
        auto taking = AcknowledgingRepository::insertIncomingMessage(std::move(message), std::move(sessions));
        const bool taken = co_await std::move(taking);
        co_return taken;
    }

    // Takes history, which comes as a list. AcknowledgingRepository does not override this method,
    // so the call ends in the fake and sends no acknowledgement of its own. An acknowledgement
    // seen for a message that came this way was sent by the app's code, not by this repository.
    QCoro::Task<QSet<QString>> upsertManyFromRemote(QList<Message> messages, SessionUpdate sessions) override {
        co_await store(messages, sessions);
        auto taking = AcknowledgingRepository::upsertManyFromRemote(std::move(messages), std::move(sessions));
        auto taken = co_await std::move(taking);
        co_return taken;
    }

    std::optional<MessageEntry> row(const QString &messageId) {
        return test::waitFor(m_database->messageDao().getMessageById(messageId));
    }

    // Counts down by one with each store that it fails, so a value of 1 fails the next store and
    // lets the one after it through without being reset.
    int failuresLeft = 0;
    // Grows for each store that threw, whether the failure was set up here or came from the
    // database. Tests wait on it to know that a store was tried and has failed.
    int failedStores = 0;
    // Texts whose store fails as a full disk fails.
    QStringList noRoomFor;

private:
    // Builds all the rows first, then runs the failure checks, then writes. The two prepared
    // failures therefore come before the database is touched, and one text listed in `noRoomFor`
    // fails the whole list it arrived in, not just its own row.
    QCoro::Task<void> store(QList<Message> messages, SessionUpdate sessions) {
        QList<MessageEntryCompanion> rows;
        for (const auto &message : messages) {
            auto row = MessageEntryCompanion::insert(message.id, message.roomId, message.sender, message.text,
                                                     message.timestamp.toMSecsSinceEpoch());
            row.status = message.status;
            row.isRead = message.isRead;
            row.groupContentKey = message.groupContentKey;
            row.pendingDecryptCiphertext = message.pendingDecryptCiphertext;
            rows.append(std::move(row));
        }
        // The exception is kept and rethrown after the handler, so that prepared failures and the
        // database's own pass through the same count and reach the caller with their type intact.
        std::exception_ptr failure;
        try {
            // The two failures differ in kind. This one is a plain AppException, while the next is
            // a DatabaseException carrying SQLITE_FULL, the one after which a test expects the
            // storage health to report a full disk. The counter is lowered before the throw,
            // otherwise every later store would fail as well.
            if (failuresLeft > 0) {
                --failuresLeft;
                throw AppException(QStringLiteral("The contact could not be read."));
            }
            for (const auto &message : std::as_const(messages))
                if (noRoomFor.contains(message.text))
                    throw DatabaseException(QStringLiteral("database or disk is full"), SQLITE_FULL);
            // Rows and session state go down in a single call. Splitting them would let a ratchet
            // step stay without its message, after which the same message could not be opened when
            // delivered again.
            co_await m_database->messageDao().insertOpenedMessages(std::move(rows), std::move(sessions));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            ++failedStores;
            std::rethrow_exception(failure);
        }
    }

    AppDatabase *m_database;
};

class EndToEndTest : public test::TempDirTest {
protected:
    // Each step needs the ones before it: the harness is given a listening relay, the sessions
    // need the identity, the transport points into the harness's manager, and the repository
    // acknowledges through that transport. The repository is set before any test connects, so that
    // the first frame already finds it. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(relay.listen());
        identity = CryptoUtils::generateKeyPair();
        desktop = std::make_unique<test::DesktopHarness>(relay, tempPath(QStringLiteral("prefs.json")));
        desktop->linkIdentity(identity);
        desktop->enableSessions(tempDir(), kOwn, identity);
        transport = std::make_shared<WebSocketMessageTransport>(&desktop->manager(),
                                                                desktop->manager().pendingDeliveries());
        repository = std::make_shared<AcknowledgingRepository>(transport);
        desktop->manager().setMessageRepository(repository);
    }

    // Gives a device that is registered with kOwn as its contact and has its prekeys on the relay,
    // so others can seal for it at once. A fresh identity is generated for each call unless keys
    // are passed. The checks are EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    std::unique_ptr<test::SimulatedDevice> device(const QString &phone, const QString &deviceId,
                                                  const EcKeyPair &keys = CryptoUtils::generateKeyPair()) {
        auto simulated = std::make_unique<test::SimulatedDevice>(relay.url(), phone, deviceId, keys, tempDir());
        EXPECT_TRUE(simulated->registerDevice({kOwn}));
        EXPECT_TRUE(simulated->publishPrekeys());
        return simulated;
    }

    // Connected, with its prekeys on the relay so that others can seal for it.
    bool connectDesktop() { return desktop->connectAndRegister(kOwn, QStringLiteral("Desk"), {kFriend}) && desktopPublished(); }

    // The first condition holds for any device of the account, a simulated phone included, so the
    // second asks about this desktop by its device id. The order matters too: the id is
    // dereferenced only after the relay lists some device for the account.
    bool desktopPublished() {
        return test::waitUntil([&] {
            return !relay.directory().devicesWithPrekeys(kOwn).isEmpty() &&
                   relay.directory().remainingPrekeys(kOwn, *desktop->manager().deviceId()) > 0;
        });
    }

    AppDatabase &desktopDatabase() { return desktop->sessions()->database(); }

    // Sessions are stored by device, not by user. The key is the phone and device id joined by a
    // dot, such as "420111222333.f-1", and the result is empty when no session exists for it.
    std::optional<RatchetSessionEntry> sessionWith(const test::SimulatedDevice &peer) {
        const QString address = peer.phone() + QLatin1Char('.') + peer.deviceId();
        return test::waitFor(desktopDatabase().cryptoSessionDao().loadSession(address));
    }

    // The friend's device with a session on this desktop: its first message
    // was opened and stored.
    std::unique_ptr<test::SimulatedDevice> friendInSession(const std::shared_ptr<StoringRepository> &store) {
        // The desktop must already be connected and have its prekeys published, since the chat is
        // sealed for the devices the relay knows. Waiting for the row is enough to read the
        // session after it, because both are committed in the same transaction. `store` must
        // already be the manager's repository.
        auto sender = device(kFriend, QStringLiteral("f-1"));
        const auto first = sender->sendChat(kOwn, {QStringLiteral("první"), std::nullopt, std::nullopt, std::nullopt,
                                                   std::nullopt});
        EXPECT_TRUE(test::waitUntil([&] { return store->row(first.messageId).has_value(); }));
        EXPECT_TRUE(sessionWith(*sender).has_value());
        return sender;
    }

    // `failOnce` makes the desktop's store of the friend's next message fail;
    // neither that message's row nor the session state its opening produced
    // may stay. `healed` lifts the failure, and the relay delivers the
    // message again over the next connection: it must end stored with its
    // text.
    void expectAMessageSurvivesAFailedStore(const std::shared_ptr<StoringRepository> &store,
                                            const std::function<void()> &failOnce,
                                            const std::function<void()> &healed) {
        // An ASSERT that fails in this helper returns from the helper only, and the calling test
        // goes on with its next line.
        desktop->manager().setMessageRepository(store);
        ASSERT_TRUE(connectDesktop());
        auto sender = friendInSession(store);
        // Taken after the first message and before the failure. It is the state that the failed
        // store must leave in place and from which the version is counted later.
        const auto before = sessionWith(*sender);
        ASSERT_TRUE(before.has_value());

        failOnce();
        const QString text = QStringLiteral("tohle se neztratí 🔐");
        const auto sent = sender->sendChat(kOwn, {text, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
        // A missing row alone would also fit a message that has not arrived yet. The failure count
        // shows that it was opened and its store tried, which gives the next two checks their
        // meaning.
        ASSERT_TRUE(test::waitUntil([&] { return store->failedStores == 1; }));
        EXPECT_FALSE(store->row(sent.messageId).has_value());
        EXPECT_EQ(sessionWith(*sender), before) << "the session is as it was before the message";

        // Healing comes before the disconnection. The other way round, the new delivery could meet
        // the same failure and raise `failedStores` to 2.
        healed();
        // The relay cuts the connection and the test makes no call to reconnect: the desktop has
        // to come back by itself for the message to be delivered again.
        relay.disconnectDevice(kOwn, *desktop->manager().deviceId());
        ASSERT_TRUE(test::waitUntil([&] { return store->row(sent.messageId).has_value(); }));
        const auto stored = *store->row(sent.messageId);
        EXPECT_EQ(stored.messageText.toStdString(), text.toStdString());
        // No ciphertext is left waiting, so the message was really opened the second time and not
        // merely kept sealed for a later attempt.
        EXPECT_FALSE(stored.pendingDecryptCiphertext.has_value());
        EXPECT_EQ(stored.groupContentKey, QString::fromLatin1(sent.contentKey.toBase64()));
        // The version moves by exactly one although the message was opened twice. If it stood at 1
        // before, it is 2 now; a 3 would mean that the failed attempt had left its step behind.
        EXPECT_EQ(sessionWith(*sender)->version, before->version + 1);
        EXPECT_EQ(store->failedStores, 1);
    }

    // The delivery acknowledgements the relay received for the message.
    int acknowledgements(const QString &messageId) const {
        int count = 0;
        for (const auto &ack : relay.receivedOfType(QStringLiteral("delivery-ack")))
            if (QString::fromStdString(ack["messageId"].get<std::string>()) == messageId) ++count;
        return count;
    }

    // One more message from `sender`, handled behind every frame before it.
    // Waiting until it is acknowledged, in place of waiting a while, shows
    // that nothing else came of those frames, however busy the machine.
    QString sentinelFrom(test::SimulatedDevice &sender) {
        const auto sent =
            sender.sendChat(kOwn, {QStringLiteral("sentinel"), std::nullopt, std::nullopt, std::nullopt, std::nullopt});
        EXPECT_TRUE(test::waitUntil([&] { return acknowledgements(sent.messageId) == 1; })) << "the sentinel was not handled";
        return sent.messageId;
    }

    // Two options without votes. Tests look at the question and at the second option's text, so
    // that a poll which lost its order or its later options would be noticed.
    static PollData lunchPoll() {
        return PollData{QStringLiteral("Oběd?"),
                        {PollOption{QStringLiteral("a"), QStringLiteral("Pizza"), {}},
                         PollOption{QStringLiteral("b"), QStringLiteral("Salát"), {}}},
                        false,
                        false};
    }

    // Members are destroyed in reverse order: the fixture's handles to the repository and
    // transport go first, then the desktop whose manager the transport points into, and the relay
    // last. Moving the relay below the desktop would take it away under an open connection.
    test::RelayServer relay;
    EcKeyPair identity;
    std::unique_ptr<test::DesktopHarness> desktop;
    std::shared_ptr<WebSocketMessageTransport> transport;
    std::shared_ptr<AcknowledgingRepository> repository;
};

TEST_F(EndToEndTest, TheFirstOpenAfterLinkingPublishesASignedPrekeyAndAHundredOneTimeKeys) {
    // Uses the bare registration instead of connectDesktop, because the publication that
    // connectDesktop waits for is the very thing examined here.
    ASSERT_TRUE(desktop->connectAndRegister(kOwn));
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("publish-prekeys")));
    const auto published = relay.receivedOfType(QStringLiteral("publish-prekeys"))[0];
    ASSERT_TRUE(published.contains("signedPrekey"));
    // The signature is made over the prekey's public key in its text form and is checked with the
    // account's identity key, which ties the prekey to the identity linked in SetUp.
    EXPECT_TRUE(CryptoUtils::verifySignature(QString::fromStdString(published["signedPrekey"]["publicKey"].get<std::string>()),
                                             identity.publicKey,
                                             QString::fromStdString(published["signedPrekey"]["signature"].get<std::string>())));
    EXPECT_EQ(published["oneTimePrekeys"].size(), 100u);
    ASSERT_TRUE(desktopPublished());
    EXPECT_EQ(relay.directory().devicesWithPrekeys(kOwn), QStringList{*desktop->manager().deviceId()});
}

TEST_F(EndToEndTest, DeviceListsAreAskedOnceAtATimeAndAnUnansweredOneIsNotAskedAgainSoon) {
    ASSERT_TRUE(desktop->connectAndRegister(kOwn));
    auto friendPhone = device(kFriend, QStringLiteral("f-1"));
    auto prekeys = desktop->manager().prekeyApi();
    // Both lookups are started before either is awaited, so the second begins while the first is
    // still unanswered. The plus sign on the second must not make it a different phone: both get
    // the same answer from one request.
    auto first = prekeys->devicesOf(kFriend);
    auto second = prekeys->devicesOf(QStringLiteral("+") + kFriend);
    EXPECT_EQ(test::waitFor(std::move(first)), QStringList{QStringLiteral("f-1")});
    EXPECT_EQ(test::waitFor(std::move(second)), QStringList{QStringLiteral("f-1")});
    EXPECT_EQ(relay.receivedOfType(QStringLiteral("device-list")).size(), 1u);

    // Requests are dropped on their way in but still appear in the relay's record. The total of 2
    // is thus the one request from above and the first for 420999; the second lookup of that
    // number returns empty without sending a third.
    relay.dropFrames(QStringLiteral("device-list"), test::RelayServer::Direction::ToRelay, -1);
    EXPECT_TRUE(test::waitFor(prekeys->devicesOf(QStringLiteral("420999"))).isEmpty());
    EXPECT_TRUE(test::waitFor(prekeys->devicesOf(QStringLiteral("420999"))).isEmpty());
    EXPECT_EQ(relay.receivedOfType(QStringLiteral("device-list")).size(), 2u);
}

TEST_F(EndToEndTest, AnEncryptedMessageIsOpenedStoredAndAcknowledgedWithTheServerRoom) {
    ASSERT_TRUE(connectDesktop());
    auto sender = device(kFriend, QStringLiteral("f-1"));
    // With the window in the background the message must be stored unread and announced. The test
    // for the chat on screen covers the opposite case.
    desktop->screenState->foreground = false;

    EventData event{QStringLiteral("Kino"), {QDateTime::fromMSecsSinceEpoch(1'750'000'000'000)}};
    LocationData place{50.0875, 14.4213, QStringLiteral("Praha")};
    const auto sent = sender->sendChat(kOwn, {QStringLiteral("Ahoj! 👋"), lunchPoll(), event, place, std::nullopt});
    // The sender reports the addresses it sealed for. This confirms that it found the desktop's
    // prekeys before the test goes on to wait for a message that could otherwise never open.
    ASSERT_TRUE(sent.sealedFor.contains(kOwn + QLatin1Char('.') + *desktop->manager().deviceId()));

    ASSERT_TRUE(test::waitUntil([&] { return repository->incoming.size() == 1; }));
    const Message &stored = repository->incoming[0];
    EXPECT_EQ(stored.id, sent.messageId);
    // Here the room is the other person's number, while the acknowledgement further down carries
    // the relay's joined room name. The desktop has to translate between the two.
    EXPECT_EQ(stored.roomId, kFriend);
    EXPECT_EQ(stored.sender, kFriend);
    EXPECT_EQ(stored.text, QStringLiteral("Ahoj! 👋"));
    EXPECT_FALSE(stored.isRead);
    EXPECT_EQ(stored.groupContentKey, QString::fromLatin1(sent.contentKey.toBase64()));
    ASSERT_TRUE(stored.pollData.has_value());
    EXPECT_EQ(stored.pollData->question, QStringLiteral("Oběd?"));
    EXPECT_EQ(stored.pollData->options[1].text, QStringLiteral("Salát"));
    ASSERT_TRUE(stored.eventData.has_value());
    EXPECT_EQ(stored.eventData->title, QStringLiteral("Kino"));
    ASSERT_TRUE(stored.locationData.has_value());
    EXPECT_EQ(stored.locationData->addr, QStringLiteral("Praha"));

    // The acknowledgement names the server's room, and the sender hears of it.
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("delivery-ack")));
    const auto ack = relay.receivedOfType(QStringLiteral("delivery-ack"))[0];
    EXPECT_EQ(ack["roomId"], (kFriend + QLatin1Char('_') + kOwn).toStdString());
    EXPECT_EQ(ack["messageId"], sent.messageId.toStdString());
    ASSERT_TRUE(sender->client().waitFor(QStringLiteral("delivery-report")));
    // The repository sends a read acknowledgement directly behind the delivery one, with no
    // suspension between them. By the time the sender has heard of the delivery, a wrong one would
    // be on its way as well.
    EXPECT_TRUE(relay.receivedOfType(QStringLiteral("read-ack")).empty());

    // Shown, with the sender's number as the title (no contact is stored).
    ASSERT_TRUE(test::waitUntil([&] { return desktop->notifier->shown.size() == 1; }));
    EXPECT_EQ(desktop->notifier->shown[0].title, kFriend);
    EXPECT_EQ(desktop->notifier->shown[0].body, QStringLiteral("Ahoj! 👋"));

    // A reaction arrives sealed with the message's content key.
    ASSERT_TRUE(sender->sendReaction(kOwn, sent, QStringLiteral("❤️")));
    ASSERT_TRUE(test::waitUntil([&] { return repository->reactions.size() == 1; }));
    // The repository receives the reaction still sealed. It can be read only with the key of the
    // message it belongs to, the same key that was stored above as `groupContentKey`.
    EXPECT_EQ(CryptoUtils::decrypt(repository->reactions[0].value, sent.contentKey), QStringLiteral("❤️"));
}

TEST_F(EndToEndTest, AMessageForTheChatOnScreenIsStoredReadAndShowsNothing) {
    ASSERT_TRUE(connectDesktop());
    auto sender = device(kFriend, QStringLiteral("f-1"));
    desktop->screenState->foreground = true;
    // The shown room is written with a plus sign and the message's room without one. They must be
    // taken as the same chat, or the message would be stored unread and announced.
    desktop->screenState->shownRoom = QStringLiteral("+") + kFriend;

    const auto sent = sender->sendChat(kOwn, {QStringLiteral("Vidíš to?"), std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    ASSERT_TRUE(test::waitUntil([&] { return repository->incoming.size() == 1; }));
    EXPECT_TRUE(repository->incoming[0].isRead);
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("read-ack")));
    EXPECT_EQ(relay.receivedOfType(QStringLiteral("read-ack"))[0]["messageId"], sent.messageId.toStdString());
    ASSERT_TRUE(sender->client().waitFor(QStringLiteral("read-report")));
    EXPECT_TRUE(desktop->notifier->shown.empty());
}

TEST_F(EndToEndTest, AMutedChatShowsNoNotification) {
    ASSERT_TRUE(connectDesktop());
    Contact muted{.phone = kFriend, .name = QStringLiteral("Jana")};
    muted.mutedUntil = Contact::indefiniteMuteSentinel();
    // The contact is stored before the message is sent, since muting is looked up as the message
    // arrives. Muting silences the banner and the sound only: the message is still stored and
    // acknowledged.
    desktop->contacts->store(muted);
    auto sender = device(kFriend, QStringLiteral("f-1"));
    sender->sendChat(kOwn, {QStringLiteral("tiše"), std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    ASSERT_TRUE(test::waitUntil([&] { return repository->incoming.size() == 1; }));
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("delivery-ack")));
    EXPECT_TRUE(desktop->notifier->shown.empty());
    EXPECT_EQ(desktop->notifier->soundCount, 0);
}

TEST_F(EndToEndTest, WhatTheUserSentFromThePhoneIsStoredAsTheirOwn) {
    ASSERT_TRUE(connectDesktop());
    auto partner = device(kFriend, QStringLiteral("f-1"));
    // The phone holds the same identity as the desktop: it is the account.
    auto phone = device(kOwn, QStringLiteral("phone-1"), identity);
    const auto sent = phone->sendChat(kFriend, {QStringLiteral("z mobilu"), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                                      {kFriend});
    // Sealed for the partner and for the account's other device, this desktop.
    EXPECT_TRUE(sent.sealedFor.contains(kOwn + QLatin1Char('.') + *desktop->manager().deviceId()));
    EXPECT_TRUE(sent.sealedFor.contains(kFriend + QStringLiteral(".f-1")));

    // The message goes through the path for the account's own messages, not the one for incoming
    // ones. Its room is the partner, although the sender is the account itself, and its status is
    // already `sent`.
    ASSERT_TRUE(test::waitUntil([&] { return repository->fromRemote.size() == 1; }));
    EXPECT_EQ(repository->fromRemote[0].roomId, kFriend);
    EXPECT_EQ(repository->fromRemote[0].text, QStringLiteral("z mobilu"));
    EXPECT_EQ(repository->fromRemote[0].status, MessageStatus::sent);
    EXPECT_TRUE(repository->incoming.isEmpty());
    // A second one from the phone, handled behind the first.
    phone->sendChat(kFriend, {QStringLiteral("sentinel"), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                    {kFriend});
    // sentinelFrom would not do here: it waits for a delivery acknowledgement, and the account's
    // own messages get none. The second stored message takes its place as the sign that the first
    // has been fully handled.
    ASSERT_TRUE(test::waitUntil([&] { return repository->fromRemote.size() == 2; }));
    EXPECT_TRUE(relay.receivedOfType(QStringLiteral("delivery-ack")).empty());
    EXPECT_TRUE(desktop->notifier->shown.empty());
}

TEST_F(EndToEndTest, WhatArrivedWhileOfflineComesAsOneBatchWithoutAcknowledgementsOrNotifications) {
    ASSERT_TRUE(connectDesktop());
    auto sender = device(kFriend, QStringLiteral("f-1"));
    // The desktop leaves before the chats are sent and returns only after the relay has confirmed
    // both to the sender. Without that wait the second could arrive live after the reconnection,
    // and the batch would hold one message instead of two.
    test::waitFor(desktop->manager().disconnect());
    sender->sendChat(kOwn, {QStringLiteral("první"), std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    sender->sendChat(kOwn, {QStringLiteral("druhá"), lunchPoll(), std::nullopt, std::nullopt, std::nullopt});
    ASSERT_TRUE(sender->client().waitFor(QStringLiteral("ack"), 2));

    ASSERT_TRUE(desktop->connectAndRegister(kOwn));
    ASSERT_TRUE(test::waitUntil([&] { return repository->batches.size() == 1; }));
    const auto &batch = repository->batches[0];
    ASSERT_EQ(batch.size(), 2);
    EXPECT_EQ(batch[0].text, QStringLiteral("první"));
    EXPECT_EQ(batch[1].text, QStringLiteral("druhá"));
    EXPECT_EQ(batch[1].pollData->question, QStringLiteral("Oběd?"));
    // A message from history is stored as delivered straight away, with no acknowledgement to say
    // so.
    EXPECT_EQ(batch[1].status, MessageStatus::delivered);
    EXPECT_TRUE(repository->incoming.isEmpty());

    // Stored history moves the bookkeeping on, so it is not asked for again.
    const QString room = kFriend + QLatin1Char('_') + kOwn;
    // The mark is the highest sequence number of the room, kept as JSON text in the preferences:
    // after two messages it reads {"420111222333_420777123456":2}. It is polled because it may be
    // written after the batch has reached the repository.
    ASSERT_TRUE(test::waitUntil([&] {
        return desktop->preferences->getString(QStringLiteral("lastSeqMapJson")) == QStringLiteral(R"({"%1":2})").arg(room);
    }));
    // A live message behind the batch is acknowledged and announced: it is
    // the only one.
    sentinelFrom(*sender);
    ASSERT_TRUE(test::waitUntil([&] { return !desktop->notifier->shown.empty(); }));
    EXPECT_EQ(relay.receivedOfType(QStringLiteral("delivery-ack")).size(), 1u);
    ASSERT_EQ(desktop->notifier->shown.size(), 1u);
    EXPECT_EQ(desktop->notifier->shown[0].body, QStringLiteral("sentinel"));
}

TEST_F(EndToEndTest, AMessageWhoseStoreFailedOpensAndIsStoredWhenTheRelayDeliversItAgain) {
    auto store = std::make_shared<StoringRepository>(transport, &desktopDatabase());
    // Nothing has to be healed: the counter falls from 1 to 0 as it fails the store, so the next
    // delivery goes through.
    expectAMessageSurvivesAFailedStore(store, [&] { store->failuresLeft = 1; }, [] {});
}

TEST_F(EndToEndTest, AMessageWhoseRowFailedAfterItsSessionWasWrittenKeepsNeitherAndIsStoredWhenDeliveredAgain) {
    auto store = std::make_shared<StoringRepository>(transport, &desktopDatabase());
    // The script is captured by value, so the job owns its text however late the database runs it.
    // It goes through the desktop's own database object because a TEMP trigger is visible only to
    // the connection that created it.
    const auto runSql = [this](QString sql) {
        AppDatabase::Job job = [sql](SqlConnection &connection) { connection.executeScript(sql); };
        test::waitFor(desktopDatabase().execute(std::move(job)));
    };
    // The session state is written first in the store's transaction; the
    // row after it fails.
    expectAMessageSurvivesAFailedStore(
        store,
        [&] {
            // In SQLite, RAISE(ABORT) undoes the failing statement but leaves earlier statements
            // of the open transaction in place. The session write therefore disappears only if the
            // store rolls the whole transaction back, which is what this case checks. The text
            // "disk full" is just the message; the error is a constraint failure, not SQLITE_FULL.
            runSql(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON messages "
                                  "BEGIN SELECT RAISE(ABORT, 'disk full'); END;"));
        },
        [&] { runSql(QStringLiteral("DROP TRIGGER refuse;")); });
    // The failure was the database's: the message stored over the next
    // connection is acknowledged then, once.
    ASSERT_TRUE(test::waitUntil([&] { return relay.receivedOfType(QStringLiteral("delivery-ack")).size() == 2u; }))
        << "the first message and this one";
    // The first sender lived inside the helper and is gone by now, so the sentinel comes from
    // another device of the friend. A repeated acknowledgement would bring the total to 4.
    auto another = device(kFriend, QStringLiteral("f-2"));
    sentinelFrom(*another);
    EXPECT_EQ(relay.receivedOfType(QStringLiteral("delivery-ack")).size(), 3u) << "the two and the sentinel";
}

TEST_F(EndToEndTest, AMessageTheDiskHadNoRoomForHoldsItsRoomsMarkAndIsAskedForAgainOnceStoringWorks) {
    auto store = std::make_shared<StoringRepository>(transport, &desktopDatabase());
    desktop->manager().setMessageRepository(store);
    ASSERT_TRUE(connectDesktop());
    auto sender = device(kFriend, QStringLiteral("f-1"));
    const QString room = kFriend + QLatin1Char('_') + kOwn;
    const auto chat = [&](const char *text) {
        return sender->sendChat(kOwn, {QString::fromUtf8(text), std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    };
    const auto first = chat("jedna");
    ASSERT_TRUE(test::waitUntil([&] { return store->row(first.messageId).has_value(); }));

    // What stands when the desktop asks for the room again: the disk then
    // has room once more.
    std::optional<RelayJson> askedFrom;
    std::optional<StorageHealth::Problem> problemWhenAsked;
    // Runs whenever the relay takes a frame and keeps only the first sync request that names this
    // room; a request without the room is passed over. The storage problem is read before the room
    // on the disk is given back, so it shows what stood while the message was still missing.
    // Clearing `noRoomFor` here lets the history that answers this very request be stored.
    QObject::connect(&relay, &test::RelayServer::frameReceived, &relay, [&](int, const QString &type) {
        if (type != QLatin1String("request-sync") || askedFrom) return;
        const auto asked = relay.receivedOfType(QStringLiteral("request-sync")).back();
        if (!asked["lastSeq"].contains(room.toStdString())) return;
        askedFrom = asked["lastSeq"];
        problemWhenAsked = desktop->storageHealth->problem();
        store->noRoomFor.clear();
    });

    test::LogCapture log;
    store->noRoomFor = {QStringLiteral("dva")};
    const auto second = chat("dva");
    ASSERT_TRUE(test::waitUntil([&] { return store->failedStores == 1; }));
    EXPECT_EQ(desktop->storageHealth->problem(), StorageHealth::Problem::diskFull);
    // The third message is sent while the second is still missing. It must be stored, yet must not
    // carry the room's mark past the gap.
    const auto third = chat("tři");

    ASSERT_TRUE(test::waitUntil([&] { return store->row(second.messageId).has_value(); }));
    ASSERT_TRUE(askedFrom.has_value());
    // The three chats have the sequence numbers 1, 2 and 3. Asking from 1 brings the second again;
    // had the mark followed the third to 3, the relay would have had nothing newer to send.
    EXPECT_EQ(*askedFrom, RelayJson({{room.toStdString(), 1}})) << "the mark stayed below the message not stored";
    EXPECT_EQ(problemWhenAsked, StorageHealth::Problem::diskFull) << "the notice stood until it was stored";
    EXPECT_EQ(store->row(second.messageId)->messageText, QStringLiteral("dva"));
    EXPECT_TRUE(store->row(third.messageId).has_value());
    // With the gap closed, the mark goes on to 3, covering the third message as well.
    ASSERT_TRUE(test::waitUntil([&] {
        return desktop->preferences->getString(QStringLiteral("lastSeqMapJson")) ==
               QStringLiteral(R"({"%1":3})").arg(room);
    }));
    EXPECT_EQ(desktop->storageHealth->problem(), StorageHealth::Problem::none);
    EXPECT_EQ(log.count(QStringLiteral("not stored, it will be asked for again")), 1);
    EXPECT_FALSE(log.contains(QStringLiteral("dva"))) << "the log names no content";

    // Each is acknowledged once it is stored, the one the disk had no room
    // for by the history that brought it again.
    ASSERT_TRUE(test::waitUntil([&] { return acknowledgements(second.messageId) == 1; }));
    sentinelFrom(*sender);
    EXPECT_EQ(acknowledgements(first.messageId), 1);
    EXPECT_EQ(acknowledgements(second.messageId), 1);
    EXPECT_EQ(acknowledgements(third.messageId), 1);
    ASSERT_TRUE(sender->client().waitFor(QStringLiteral("delivery-report"), 3));
}

// A message the disk had no room for may come again live: its store sends
// the acknowledgement then, and the one owed for it is not sent besides.
TEST_F(EndToEndTest, AMessageTheDiskHadNoRoomForThatComesAgainLiveIsAcknowledgedOnce) {
    auto store = std::make_shared<StoringRepository>(transport, &desktopDatabase());
    desktop->manager().setMessageRepository(store);
    ASSERT_TRUE(connectDesktop());
    auto sender = device(kFriend, QStringLiteral("f-1"));
    const auto chat = [&](const char *text) {
        return sender->sendChat(kOwn, {QString::fromUtf8(text), std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    };
    const auto first = chat("jedna");
    ASSERT_TRUE(test::waitUntil([&] { return store->row(first.messageId).has_value(); }));

    store->noRoomFor = {QStringLiteral("dva")};
    const auto second = chat("dva");
    ASSERT_TRUE(test::waitUntil([&] { return store->failedStores == 1; }));
    // The store threw before the acknowledging base class was reached, so the sender has not been
    // told of a delivery that did not last.
    EXPECT_EQ(acknowledgements(second.messageId), 0);
    store->noRoomFor.clear();
    std::optional<RelayJson> delivered;
    // Looks for the frame as the relay sent it out, since the sender's own incoming frame may
    // carry the same id. Later matches overwrite earlier ones, so the last one sent is used.
    for (const auto &entry : relay.frameLog())
        if (entry.value("direction", "") == "out" && entry.contains("frame") &&
            entry["frame"].value("messageId", "") == second.messageId.toStdString())
            delivered = entry["frame"];
    ASSERT_TRUE(delivered.has_value());
    relay.sendToAccount(kOwn, *delivered);

    ASSERT_TRUE(test::waitUntil([&] { return store->row(second.messageId).has_value(); }));
    // Waits for at least one, then lets the sentinel pass, and only then demands exactly one.
    // Waiting for exactly one at this point would not show a second that follows a moment later.
    ASSERT_TRUE(test::waitUntil([&] { return acknowledgements(second.messageId) >= 1; }));
    sentinelFrom(*sender);
    EXPECT_EQ(acknowledgements(second.messageId), 1);
}

TEST_F(EndToEndTest, SequenceNumbersAreKeptUnderTheServerRoom) {
    ASSERT_TRUE(connectDesktop());
    auto sender = device(kFriend, QStringLiteral("f-1"));
    sender->sendChat(kOwn, {QStringLiteral("one"), std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    sender->sendChat(kOwn, {QStringLiteral("two"), std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    ASSERT_TRUE(test::waitUntil([&] { return repository->incoming.size() == 2; }));
    const QString room = kFriend + QLatin1Char('_') + kOwn;
    ASSERT_TRUE(test::waitUntil([&] {
        return desktop->preferences->getString(QStringLiteral("lastSeqMapJson")) ==
               QStringLiteral(R"({"%1":2})").arg(room);
    }));

    // The next registration tells the server where this device stands.
    // Registrations so far: the desktop's and the sender's.
    desktop->manager().resyncContacts({});
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("register"), 3));
    const auto again = relay.receivedOfType(QStringLiteral("register")).back();
    EXPECT_EQ(again["phone"], kOwn.toStdString());
    // The registration carries the same map that is kept in the preferences, here with the mark 2
    // for the one room, so the relay can tell which messages the device still lacks.
    EXPECT_EQ(again["lastSeq"], RelayJson({{room.toStdString(), 2}}));
}

TEST_F(EndToEndTest, ALinkedDesktopTakesThePhonesIdentityAndConnectsWithIt) {
    auto phoneKeys = CryptoUtils::generateKeyPair();
    test::SimulatedDevice phone(relay.url(), kOwn, QStringLiteral("phone-1"), phoneKeys, tempDir());
    ASSERT_TRUE(phone.open());
    // The link service talks to the relay by itself, apart from the fixture's desktop, and pairs
    // before any identity is known on its side.
    DeviceLinkService link(ServerEndpoint::loopback(relay.port()));
    std::optional<DeviceLinkResult> linked;
    auto onLinked = [&](const DeviceLinkResult &result) { linked = result; };
    const auto qr = test::waitFor(link.startDesktopPairing([] {}, std::move(onLinked)));
    // The phone may complete the link only once the relay knows the session that the code refers
    // to, so the test waits for it between showing the code and scanning it.
    ASSERT_TRUE(test::waitUntil([&] { return !relay.linkSessions().isEmpty(); }));
    phone.completeDeviceLink(qr, {std::nullopt, QStringLiteral("Jana")});
    ASSERT_TRUE(test::waitUntil([&] { return linked.has_value(); }));
    link.dispose();

    // A second harness with its own preferences file stands in for the newly linked desktop. The
    // fixture's one already holds a different identity from SetUp and would hide whether the
    // linked keys are used.
    auto fresh = std::make_unique<test::DesktopHarness>(relay, tempPath(QStringLiteral("fresh.json")));
    fresh->linkIdentity(linked->keyPair);
    ASSERT_TRUE(fresh->connectAndRegister(linked->phone, linked->name));
    // The last registration is the fresh desktop's. Its public key equals the phone's, so linking
    // hands over the account's key pair and does not make a new one.
    EXPECT_EQ(relay.receivedOfType(QStringLiteral("register")).back()["publicKey"], phoneKeys.publicKey.toStdString());
}

} // namespace
} // namespace velorin
