// Desktops with the real message and contact repositories talking through
// the relay with each other and with simulated devices: a message's whole
// way from the sender's store to the receiver's and the reports back.

#include "core/crypto/crypto_utils.h"
#include "data/local/app_database.h"
#include "data/local/daos/message_dao.h"
#include "data/local/group_members_cache.h"
#include "data/repository/default_contact_repository.h"
#include "data/repository/default_message_repository.h"
#include "infra/websocket/websocket_outgoing_api.h"
#include "models/contact.h"
#include "models/message.h"
#include "support/database_fixture.h"
#include "support/desktop/desktop_harness.h"
#include "support/device/simulated_device.h"
#include "support/log_capture.h"
#include "support/relay/relay_server.h"
#include "support/session_device.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <QDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velorin {
namespace {

using test::RelayJson;

const QString kAlice = QStringLiteral("420777000111");
const QString kBob = QStringLiteral("420111222333");
const QString kCarol = QStringLiteral("420555666777");

QString s(const char *text) { return QString::fromUtf8(text); }

// The frames are nlohmann::json and hold std::string, so a QString is converted before it is put
// into a frame or compared with one.
std::string str(const QString &text) { return text.toStdString(); }

// Tests choose their own participants: desktop() gives the full client under test, device() a
// simulated partner or a further device of an account. Both take the account's key pair from the
// fixture, so the devices of one phone number share an identity. What travelled is read from the
// relay's logs, what was stored from the desktops' databases.
class MessagingEndToEndTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(relay.listen());
    }

    // What the desktops started without waiting ends before they do.
    void TearDown() override {
        for (auto &harness : desktops) test::settleDatabase(harness->sessions()->database());
        desktops.clear();
        TempDirTest::TearDown();
    }

    // A desktop of `phone` with the real repositories, connected, its
    // prekeys on the relay.
    test::DesktopHarness &desktop(const QString &phone, const EcKeyPair &identity, const QStringList &contacts) {
        // The folder is named after the phone alone, so two desktops of the same number in one
        // test would share their preferences and data.
        const QString dir = tempPath(QStringLiteral("desk_") + phone);
        QDir().mkpath(dir);
        auto harness = std::make_unique<test::DesktopHarness>(relay, QDir(dir).filePath(QStringLiteral("prefs.json")));
        harness->linkIdentity(identity);
        harness->enableSessions(dir, phone, identity, test::DesktopHarness::Repositories::Real);
        // Connects last, when the store and repositories are ready for frames that the relay may
        // deliver at once. A failed check does not stop the test here, because ASSERT cannot be
        // used in a function that returns a value.
        EXPECT_TRUE(harness->connectAndRegister(phone, QStringLiteral("Desk"), contacts));
        auto *raw = harness.get();
        EXPECT_TRUE(raw->waitForPublishedPrekeys(phone));
        // Moving the unique_ptr leaves the harness where it is, so the returned reference stays
        // valid until the teardown clears the vector.
        desktops.push_back(std::move(harness));
        return *raw;
    }

    // Runs the event loop until `on` announced the message: it is stored,
    // acknowledged and counted.
    static bool announced(test::DesktopHarness &on, const QString &messageId) {
        // Listens from this call on: a message announced earlier is missed, and the wait runs out.
        // Call it straight after sending, before anything else runs the event loop.
        bool seen = false;
        auto connection = QObject::connect(on.messageRepository.get(), &DefaultMessageRepository::messageEvents,
                                           on.messageRepository.get(), [&](const Message &message) {
                                               if (message.id == messageId) seen = true;
                                           });
        const bool done = test::waitUntil([&] { return seen; });
        // The slot refers to the local variable seen, so it has to be disconnected before the
        // function returns, after a timeout as well.
        QObject::disconnect(connection);
        return done;
    }

    std::unique_ptr<test::SimulatedDevice> device(const QString &phone, const QString &deviceId,
                                                  const EcKeyPair &identity, const QStringList &contacts) {
        // The caller owns the device and must keep it alive for as long as it should take part.
        // Registration and prekeys are done before it is handed over, so a desktop can seal
        // messages for it from then on.
        auto simulated = std::make_unique<test::SimulatedDevice>(relay.url(), phone, deviceId, identity, tempDir());
        EXPECT_TRUE(simulated->registerDevice(contacts));
        EXPECT_TRUE(simulated->publishPrekeys());
        return simulated;
    }

    static std::optional<MessageEntry> row(test::DesktopHarness &on, const QString &id) {
        return test::waitFor(on.sessions()->database().messageDao().getMessageById(id));
    }
    // An unknown message gives an empty optional, so a polled comparison with a status is simply
    // false until the row exists.
    static std::optional<MessageStatus> statusOn(test::DesktopHarness &on, const QString &id) {
        const auto stored = row(on, id);
        if (!stored) return std::nullopt;
        return stored->status;
    }
    static std::optional<Contact> contactOn(test::DesktopHarness &on, const QString &id) {
        return test::waitFor(on.contactRepository->getContact(id));
    }

    // The frames of `type` the relay took from this desktop.
    std::vector<RelayJson> sentBy(test::DesktopHarness &from, const QString &phone, const QString &type) {
        // The account is not enough to tell the sender, because a simulated phone can be connected
        // under the same number; the desktop's device id is compared too. Direction "in" leaves
        // out what the relay forwarded.
        std::vector<RelayJson> frames;
        for (const auto &entry : relay.frameLogOfType(type))
            if (entry["direction"] == "in" && entry["account"] == str(phone) &&
                entry["device"] == str(*from.manager().deviceId()))
                frames.push_back(entry["frame"]);
        return frames;
    }

    int deliveryAcksFor(const QString &messageId) {
        // Counts by message id alone, whichever device sent the acknowledgement.
        int count = 0;
        for (const auto &ack : relay.receivedOfType(QStringLiteral("delivery-ack")))
            if (ack["messageId"] == str(messageId)) ++count;
        return count;
    }

    // A plain message frame as the relay forwards it to `phone`.
    void inject(const QString &phone, const QString &id, const QString &from, const QString &room,
                const QString &text) {
        // The relay makes up this frame itself, with no sending device and no encryption. That
        // lets a test choose sender, room and id freely and deliver the same id a second time.
        RelayJson frame = {{"type", "message"},      {"from", str(from)}, {"to", str(phone)},
                           {"messageId", str(id)},   {"text", str(text)}, {"roomId", str(room)},
                           {"isEncrypted", false}};
        relay.sendToAccount(phone, frame);
    }

    const EcKeyPair aliceKeys = CryptoUtils::generateKeyPair();
    const EcKeyPair bobKeys = CryptoUtils::generateKeyPair();
    const EcKeyPair carolKeys = CryptoUtils::generateKeyPair();
    test::RelayServer relay;
    // Declared after the relay, so the desktops would be destroyed before the server they are
    // connected to.
    std::vector<std::unique_ptr<test::DesktopHarness>> desktops;
};

TEST_F(MessagingEndToEndTest, AMessageGoesFromPendingToReadAndTheRelaySeesOnlyItsCiphertext) {
    auto &alice = desktop(kAlice, aliceKeys, {kBob});
    auto &bob = desktop(kBob, bobKeys, {kAlice});
    // The two phones make the list of sealed keys worth checking: without them it would hold Bob's
    // desktop and nothing else.
    auto alicePhone = device(kAlice, QStringLiteral("a-phone"), aliceKeys, {kBob});
    auto bobPhone = device(kBob, QStringLiteral("b-phone"), bobKeys, {kAlice});

    // Collects changes of status, not events: pending, pending, sent is recorded as pending, sent.
    // The slot is connected before the send, so that the first pending is caught.
    QList<MessageStatus> seen;
    QObject::connect(alice.messageRepository.get(), &DefaultMessageRepository::messageEvents,
                     alice.messageRepository.get(), [&](const Message &message) {
                         if (seen.isEmpty() || seen.last() != message.status) seen.append(message.status);
                     });
    // The call returns once the message is stored and before the relay's answer is handled, so the
    // status is still pending.
    const auto sent = test::waitFor(alice.messageRepository->sendMessage(kAlice, QStringLiteral("hi"), kBob));
    EXPECT_EQ(sent.status, MessageStatus::pending);

    ASSERT_TRUE(test::waitUntil([&] { return row(bob, sent.id).has_value(); }));
    const auto received = *row(bob, sent.id);
    EXPECT_EQ(received.messageText, QStringLiteral("hi"));
    EXPECT_EQ(received.status, MessageStatus::delivered);
    // The chat is filed under the partner's number: Alice sent into the room kBob, and at Bob the
    // same message belongs to kAlice.
    EXPECT_EQ(received.chatId, kAlice);
    EXPECT_FALSE(received.isRead);
    // Polled separately, since the row can be visible before the contact's unread count is raised.
    ASSERT_TRUE(test::waitUntil([&] { return contactOn(bob, kAlice) && contactOn(bob, kAlice)->unreadCount == 1; }));
    ASSERT_TRUE(test::waitUntil([&] { return statusOn(alice, sent.id) == MessageStatus::delivered; }));

    test::waitFor(bob.messageRepository->markMessagesAsRead(kAlice));
    // Bob's own count is right as soon as the call has ended. Alice learns of the reading through
    // a report over the relay, so her side is polled below.
    EXPECT_EQ(contactOn(bob, kAlice)->unreadCount, 0);
    ASSERT_TRUE(test::waitUntil([&] { return statusOn(alice, sent.id) == MessageStatus::read; }));
    EXPECT_EQ(seen, (QList<MessageStatus>{MessageStatus::pending, MessageStatus::sent, MessageStatus::delivered,
                                          MessageStatus::read}));

    const auto frames = sentBy(alice, kAlice, QStringLiteral("message"));
    // One frame serves all the recipients: the text is encrypted once, and contentKeys carries an
    // envelope for each device address.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_NE(frames[0]["text"], "hi");
    EXPECT_EQ(frames[0]["isEncrypted"], true);
    QStringList sealedFor;
    for (const auto &[address, envelope] : frames[0]["contentKeys"].items()) sealedFor.append(QString::fromStdString(address));
    // Both lists are sorted because the device id of Bob's desktop is not fixed by the test, and
    // with it the place of that address in the list.
    sealedFor.sort();
    QStringList expected{kAlice + QStringLiteral(".a-phone"), kBob + QStringLiteral(".b-phone"),
                         kBob + QLatin1Char('.') + *bob.manager().deviceId()};
    expected.sort();
    EXPECT_EQ(sealedFor, expected) << "the partner's devices and the other own ones, never the sending device";
    // The key on Alice's stored row opens the text that the relay saw, which ties the ciphertext
    // in the frame to this very message.
    EXPECT_EQ(CryptoUtils::decrypt(QString::fromStdString(frames[0]["text"].get<std::string>()),
                                   QByteArray::fromBase64(row(alice, sent.id)->groupContentKey->toLatin1())),
              QStringLiteral("hi"));
}

// Reports arriving in any order only ever raise an own message's status.
TEST_F(MessagingEndToEndTest, ReportsInAnyOrderOnlyRaiseTheStatus) {
    struct Case {
        const char *name;
        // Without a value no row is stored beforehand; the empty expected value then means that
        // the report must not create one.
        std::optional<MessageStatus> stored;
        std::vector<const char *> reports;
        std::optional<MessageStatus> expected;
    };
    // In the first case the read-report lifts pending to read, and the ack that comes late must
    // not pull it back to sent. The second shows that failed is not final: a delivery-report
    // proves that the message arrived after all.
    const Case cases[] = {
        {"read-report, then ack", MessageStatus::pending, {"read-report", "ack"}, MessageStatus::read},
        {"delivery-report on a failed message", MessageStatus::failed, {"delivery-report"}, MessageStatus::delivered},
        {"ack on a read message", MessageStatus::read, {"ack"}, MessageStatus::read},
        {"ack for an unknown id", std::nullopt, {"ack"}, std::nullopt},
    };
    auto &alice = desktop(kAlice, aliceKeys, {kBob});
    auto &messages = alice.sessions()->database().messageDao();
    int round = 0;
    for (const auto &c : cases) {
        // A new id in each round, m1 to m4, keeps a status reached in one case out of the next.
        const QString id = QStringLiteral("m%1").arg(++round);
        if (c.stored) {
            auto record = MessageEntryCompanion::insert(id, kBob, kAlice, QStringLiteral("hi"), 1'750'000'000'000);
            record.status = *c.stored;
            test::waitFor(messages.insertMessage(std::move(record)));
        }
        for (const char *type : c.reports) {
            // The id is given under both names, so that one frame layout serves the three report
            // types.
            RelayJson report = {{"type", type}, {"messageId", str(id)}, {"id", str(id)}, {"from", str(kBob)}};
            relay.sendToAccount(kAlice, report);
        }
        // The frames of one connection are handled in order: once this one
        // shows, the reports before it were handled.
        const QString marker = QStringLiteral("marker%1").arg(round);
        inject(kAlice, marker, kBob, kBob, QStringLiteral("marker"));
        ASSERT_TRUE(announced(alice, marker)) << c.name;
        // This covers the unknown id too, since two empty optionals compare equal.
        EXPECT_EQ(statusOn(alice, id), c.expected) << c.name;
    }
}

TEST_F(MessagingEndToEndTest, ARetrySetsADeliveredMessageBackToPendingAndSendsItAgain) {
    auto &alice = desktop(kAlice, aliceKeys, {kBob});
    auto bob = device(kBob, QStringLiteral("b-1"), bobKeys, {kAlice});
    const auto sent = test::waitFor(alice.messageRepository->sendMessage(kAlice, QStringLiteral("again"), kBob));
    ASSERT_TRUE(bob->client().waitFor(QStringLiteral("message")));
    // The relay sends the report itself, so the test does not depend on the simulated device
    // confirming the delivery.
    relay.sendToAccount(kAlice, RelayJson{{"type", "delivery-report"}, {"messageId", str(sent.id)}});
    ASSERT_TRUE(test::waitUntil([&] { return statusOn(alice, sent.id) == MessageStatus::delivered; }));

    // Without an ack the retried message stays pending. Otherwise it could be raised to sent
    // before the check below reads it.
    relay.dropFrames(QStringLiteral("ack"), test::RelayServer::Direction::FromRelay);
    // Reports only raise a status, but a retry is allowed to lower it: delivered goes back to
    // pending under the same id.
    test::waitFor(alice.messageRepository->retryMessage(sent.id));
    EXPECT_EQ(statusOn(alice, sent.id), MessageStatus::pending);
    // The count includes the first sending, so 2 stands for one more frame.
    ASSERT_TRUE(bob->client().waitFor(QStringLiteral("message"), 2));
    EXPECT_EQ(sentBy(alice, kAlice, QStringLiteral("message")).size(), 2u);
}

TEST_F(MessagingEndToEndTest, AMessageNoRecipientCanOpenFailsAndNothingLeaves) {
    auto &alice = desktop(kAlice, aliceKeys, {kBob});
    // The account's phone would get a copy: that alone must not count as sent.
    auto alicePhone = device(kAlice, QStringLiteral("a-phone"), aliceKeys, {kBob});
    // Carol has no device in this test, so her key cannot be known. Alice being the only other
    // member, the group has nobody left to seal a message for.
    const QStringList farMembers{kAlice, kCarol};
    test::waitFor(alice.groupMembers->setMembers(QStringLiteral("group_far"), farMembers));
    struct Case {
        QString room;
        QString reason;
    };
    // Three ways to be without a recipient: a partner whose key is unknown, a group whose members
    // are unknown, and a group in which no other member has a known key. In the last one the
    // reason names the group, not the member.
    const Case cases[] = {
        {kCarol, QStringLiteral("The public key for 420555666777 is not known yet.")},
        {QStringLiteral("group_empty"), QStringLiteral("Unknown group membership, the message cannot be encrypted.")},
        {QStringLiteral("group_far"), QStringLiteral("The public key for group_far is not known yet.")},
    };
    for (const auto &c : cases) {
        test::LogCapture log;
        const auto sent = test::waitFor(alice.messageRepository->sendMessage(kAlice, QStringLiteral("anyone?"), c.room));
        // The message is returned before the encryption has failed, so the status is polled
        // instead of being read from the result.
        ASSERT_TRUE(test::waitUntil([&] { return statusOn(alice, sent.id) == MessageStatus::failed; }))
            << c.room.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("marking failed: CryptoException: ") + c.reason))
            << c.room.toStdString();
    }
    EXPECT_TRUE(sentBy(alice, kAlice, QStringLiteral("message")).empty());
    EXPECT_TRUE(alicePhone->client().framesOfType(QStringLiteral("message")).empty());
}

// Bob makes three attempts: an edit and a deletion of the message Alice sent him, and a new
// message under the id of the one she sent Carol. Both rows must come out unchanged as a whole,
// and the log must name each refusal.
TEST_F(MessagingEndToEndTest, AnotherUserCannotChangeOrTakeOverTheOwnMessages) {
    auto &alice = desktop(kAlice, aliceKeys, {kBob, kCarol});
    auto bob = device(kBob, QStringLiteral("b-1"), bobKeys, {kAlice});
    auto carol = device(kCarol, QStringLiteral("c-1"), carolKeys, {kAlice});
    test::LogCapture log;

    const auto toBob = test::waitFor(alice.messageRepository->sendMessage(kAlice, QStringLiteral("original"), kBob));
    const auto toCarol = test::waitFor(alice.messageRepository->sendMessage(kAlice, QStringLiteral("for Carol"), kCarol));
    ASSERT_TRUE(bob->client().waitFor(QStringLiteral("message")));
    ASSERT_TRUE(carol->client().waitFor(QStringLiteral("message")));
    // The relay's ack changes the row, so the snapshots wait for it. Taken earlier, a snapshot
    // would differ from the later row although nobody had tampered with it.
    ASSERT_TRUE(test::waitUntil([&] { return statusOn(alice, toCarol.id) == MessageStatus::sent; }));
    const auto before = *row(alice, toBob.id);
    const auto carolsBefore = *row(alice, toCarol.id);

    bob->outgoing().sendEditRequest(toBob.id, CryptoUtils::encrypt(QStringLiteral("hacked"), CryptoUtils::generateContentKey()),
                                    kAlice);
    bob->outgoing().sendDeleteRequest(toBob.id, kAlice);
    // The last field sets the message id, here that of Alice's message to Carol. The marker below
    // leaves it out and gets an id of its own.
    const auto reused = bob->sendChat(kAlice, {QStringLiteral("taken over"), std::nullopt, std::nullopt, std::nullopt,
                                               std::nullopt, toCarol.id});
    // Sent after the three attempts over the same connection, so once Alice announces it, she has
    // dealt with them too.
    const auto marker = bob->sendChat(kAlice, {QStringLiteral("marker"), std::nullopt, std::nullopt, std::nullopt,
                                               std::nullopt});
    ASSERT_TRUE(announced(alice, marker.messageId));

    EXPECT_EQ(row(alice, toBob.id), before);
    EXPECT_EQ(row(alice, toCarol.id), carolsBefore);
    EXPECT_EQ(deliveryAcksFor(reused.messageId), 0) << "a copy that was dropped is not acknowledged";
    // Shows that acknowledgements do reach the relay, so the zero above means a dropped copy and
    // not a silent connection.
    EXPECT_EQ(deliveryAcksFor(marker.messageId), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("edit of ") + toBob.id + QStringLiteral(" dropped")));
    EXPECT_TRUE(log.contains(QStringLiteral("Deletion of ") + toBob.id + QStringLiteral(" dropped")));
    EXPECT_TRUE(log.contains(QStringLiteral("Message ") + toCarol.id +
                             QStringLiteral(" dropped: its id is stored for another chat or sender")));
}

TEST_F(MessagingEndToEndTest, ArrivingMessagesAreMergedPlacedAndAcknowledgedAsTheyShouldBe) {
    auto &alice = desktop(kAlice, aliceKeys, {kBob});
    auto bob = device(kBob, QStringLiteral("b-1"), bobKeys, {kAlice});

    // A delivered message with every payload, then a repeat carrying none.
    const PollData poll{s("Oběd?"), {PollOption{QStringLiteral("a"), QStringLiteral("Pizza"), {}}}, false, false};
    const EventData event{QStringLiteral("Kino"), {QDateTime::fromMSecsSinceEpoch(1'750'000'000'000)}};
    const LocationData place{50.0875, 14.4213, QStringLiteral("Praha")};
    const auto invitation = bob->sendChat(kAlice, {s("pozvánka"), poll, event, place, std::nullopt});
    ASSERT_TRUE(test::waitUntil([&] { return row(alice, invitation.messageId).has_value(); }));
    // The repeat has the same id and text but carries no poll, event, place or key, and it is not
    // encrypted. Storing it as it comes would wipe what the first delivery brought.
    inject(kAlice, invitation.messageId, kBob, kBob, s("pozvánka"));

    // The legacy reaction below has to name an existing message of Alice's, and the id is known
    // only after this send.
    const auto own = test::waitFor(alice.messageRepository->sendMessage(kAlice, QStringLiteral("react to me"), kBob));
    ASSERT_TRUE(bob->client().waitFor(QStringLiteral("message")));

    struct Case {
        const char *name;
        QString id;
        QString from;
        QString room;
        QString text;
        // Empty: nothing stored and nothing acknowledged.
        QString expectedRoom;
    };
    // The room 420777000111_420111222333 names both parties, and the chat is the one who is not
    // Alice: 420111222333. A room without digits falls back to the sender, whose "+420 111 222
    // 333" is reduced to the same number. With digits in neither there is no chat to file the
    // message under, so it is dropped.
    const Case cases[] = {
        {"legacy reaction", QStringLiteral("legacy"), kBob, kBob, s("[REACTION:👍] ") + own.id, QString()},
        {"server room of two", QStringLiteral("pair"), kBob, kAlice + QStringLiteral("_") + kBob, QStringLiteral("x"),
         kBob},
        {"room without digits", QStringLiteral("lobby"), QStringLiteral("+420 111 222 333"), QStringLiteral("lobby"),
         QStringLiteral("x"), kBob},
        {"neither has digits", QStringLiteral("nowhere"), QStringLiteral("anonymous"), QStringLiteral("lobby"),
         QStringLiteral("x"), QString()},
    };
    // The cases go out together with the marker last, so a single wait covers them all.
    for (const auto &c : cases) inject(kAlice, c.id, c.from, c.room, c.text);
    inject(kAlice, QStringLiteral("marker"), kBob, kBob, QStringLiteral("marker"));
    ASSERT_TRUE(announced(alice, QStringLiteral("marker")));

    const auto repeated = *row(alice, invitation.messageId);
    EXPECT_EQ(repeated.pollData, poll);
    EXPECT_EQ(repeated.eventData, event);
    EXPECT_EQ(repeated.locationData, place);
    // The key came with the first, encrypted delivery, and the plain repeat must not clear it.
    EXPECT_EQ(repeated.groupContentKey, QString::fromLatin1(invitation.contentKey.toBase64()));
    // One acknowledgement for the first delivery and one for the repeat, although there is a
    // single row.
    EXPECT_EQ(deliveryAcksFor(invitation.messageId), 2) << "every delivery is acknowledged";

    for (const auto &c : cases) {
        const auto stored = row(alice, c.id);
        if (c.expectedRoom.isEmpty()) {
            EXPECT_FALSE(stored.has_value()) << c.name;
            EXPECT_EQ(deliveryAcksFor(c.id), 0) << c.name;
        } else {
            ASSERT_TRUE(stored.has_value()) << c.name;
            EXPECT_EQ(stored->chatId, c.expectedRoom) << c.name;
            EXPECT_EQ(deliveryAcksFor(c.id), 1) << c.name;
        }
    }
    // The text "[REACTION:👍]" followed by an id becomes a reaction on the message with that id,
    // entered under the sender's number, and not a message of its own.
    EXPECT_EQ(row(alice, own.id)->reactions, (ReactionsMap{{kBob, s("👍")}}));
}

} // namespace
} // namespace velorin
