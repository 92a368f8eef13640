/*
 * Follows a message from the call to send up to the frame that leaves, with the failures on the
 * way. A message is stored as pending and announced first; then its content key is sealed for the
 * recipients' devices and the user's other devices, and the frame goes to a transport that a test
 * can close. Frames are checked by opening them as the receiving device would and comparing the
 * key with the stored row. Other tests cover the two ways to send again: a retry of one message
 * and a resend of the pending ones.
 */
#include "message_repository_fixture.h"

#include "core/crypto/content_crypto.h"
#include "data/local/daos/pending_actions_dao.h"
#include "data/local/tables/pending_action_table.h"
#include "data/repository/pending_action_queue.h"
#include "infra/websocket/websocket_outgoing_api.h"
#include "data/local/sql_connection.h"
#include "support/database_fixture.h"
#include "support/log_capture.h"

namespace velorin {
namespace {

using test::kGroup;
using test::kMe;
using test::kPartner;
using test::kStranger;

// The row holds the key as base64 text, while decrypt takes raw bytes. A message without a key
// gives an empty array.
QByteArray keyOf(const Message &message) {
    return QByteArray::fromBase64(message.groupContentKey.value_or(QString()).toLatin1());
}

// Provides two devices to seal for: p1 of the partner, and "phone", a second device of the user's
// own account with the same identity as the sender. The sending device is the repository itself.
// The pointers refer to what addDevice returned and own nothing.
class SendTest : public test::MessageRepositoryTest {
protected:
    void SetUp() override {
        MessageRepositoryTest::SetUp();
        partner = &addDevice(kPartner, QStringLiteral("p1"), partnerIdentity);
        phone = &addDevice(kMe, QStringLiteral("phone"), myIdentity);
    }

    // The key the device finds sealed for it in a frame.
    QByteArray openedBy(test::SessionDevice &device, const OutgoingMessage &frame) {
        SessionUpdate nothingPending;
        auto opening = device.cipher().openContentKey(frame.contentKeys, frame.messageId, kMe, nothingPending);
        auto opened = test::waitFor(std::move(opening));
        // An empty array means the device found no copy it could open, which no comparison with a
        // real key can match.
        return opened.contentKey.value_or(QByteArray());
    }

    test::SessionDevice *partner = nullptr;
    test::SessionDevice *phone = nullptr;
};

TEST_F(SendTest, AMessageIsStoredPendingAndLeavesSealedForThePartnerAndTheOtherOwnDevices) {
    addContact(kPartner);
    const auto sent = send(QStringLiteral("hi"), QStringLiteral("+420 111 222 333"));
    EXPECT_EQ(sent.id, QStringLiteral("m1"));
    EXPECT_EQ(sent.roomId, kPartner) << "the room is stored as its digits";
    EXPECT_EQ(sent.status, MessageStatus::pending);
    EXPECT_TRUE(sent.isRead);
    // The announcement is there as soon as send returns, before any frame is waited for, and
    // carries the same message that the caller got.
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.first(), sent);
    EXPECT_EQ(statusOf(sent.id), MessageStatus::pending);

    // The frame leaves after send has handed back the message, so the transport must be waited for
    // before it is read.
    ASSERT_TRUE(waitForFrames(1));
    const OutgoingMessage frame = transport->messages[0];
    EXPECT_EQ(frame.to, kPartner);
    EXPECT_NE(frame.text, QStringLiteral("hi"));
    EXPECT_TRUE(frame.isEncrypted);
    EXPECT_EQ(frame.contentKeys.keys(), (QStringList{kPartner + QStringLiteral(".p1"), kMe + QStringLiteral(".phone")}))
        << "never the sending device";

    // Read from the store again because sent shows the message as it was at first. In a chat with
    // one partner the key is added on the way out; a group message has it from the start.
    const auto row = *stored(sent.id);
    EXPECT_EQ(row.status, MessageStatus::pending) << "sent comes only with the server's ack";
    ASSERT_TRUE(row.groupContentKey.has_value()) << "the key is stored before the frame leaves";
    const QByteArray key = keyOf(row);
    EXPECT_EQ(CryptoUtils::decrypt(frame.text, key), QStringLiteral("hi"));
    // The text is encrypted once, and only its key is sealed for each device. Both devices must
    // therefore get the same key from their different copies, and it must be the one in the row.
    EXPECT_EQ(openedBy(*partner, frame), key);
    EXPECT_EQ(openedBy(*phone, frame), key);

    const auto chat = *contact(kPartner);
    EXPECT_EQ(chat.lastMessage, QStringLiteral("hi"));
    EXPECT_EQ(chat.lastMessageStatus, MessageStatus::pending);
    EXPECT_TRUE(chat.isLastMessageMine);
}

TEST_F(SendTest, TheContentKeyIsMadeOnceAndEveryResendUsesIt) {
    // A closed transport counts the attempt but records no frame, so the first entry in messages
    // later on is the one from the resend.
    transport->open = false;
    const auto sent = send(QStringLiteral("wait for me"), kPartner);
    ASSERT_TRUE(test::waitUntil([&] { return transport->attempts == 1; }));
    EXPECT_EQ(scheduler->retries, 1) << "a frame the socket did not take asks for a retry";
    const auto key = keyOf(*stored(sent.id));
    // Also rules out the empty array that keyOf gives for a row without a key; comparing two of
    // those after the resend would prove nothing.
    ASSERT_EQ(key.size(), 32);
    EXPECT_EQ(statusOf(sent.id), MessageStatus::pending);

    transport->open = true;
    test::waitFor(repository->resendPendingMessages());
    ASSERT_TRUE(waitForFrames(1));
    EXPECT_EQ(keyOf(*stored(sent.id)), key);
    EXPECT_EQ(CryptoUtils::decrypt(transport->messages[0].text, key), QStringLiteral("wait for me"));
    EXPECT_EQ(openedBy(*partner, transport->messages[0]), key);
}

TEST_F(SendTest, AGroupMessageHasItsKeyFromTheStartAndItsPayloadsSealedUnderIt) {
    // The partner is listed with a plus sign while the device is registered under the plain
    // digits, so the member has to be reduced to digits before a device is found for it.
    groupMembers[kGroup] = {kMe, QStringLiteral("+") + kPartner};
    MessageAttachments attachments;
    attachments.pollData = PollData{QStringLiteral("Oběd?"), {PollOption{QStringLiteral("a"), QStringLiteral("Pizza"), {}}},
                                    false, false};
    attachments.eventData = EventData{QStringLiteral("Kino"), {QDateTime::fromMSecsSinceEpoch(1'750'000'000'000)}};
    attachments.locationData = LocationData{50.0875, 14.4213, QStringLiteral("Praha")};
    const auto sent = send(QStringLiteral("ahoj"), kGroup, attachments);
    ASSERT_TRUE(sent.groupContentKey.has_value());
    EXPECT_EQ(stored(sent.id)->groupContentKey, sent.groupContentKey) << "stored with the message at once";

    ASSERT_TRUE(waitForFrames(1));
    const auto &frame = transport->messages[0];
    const QByteArray key = keyOf(sent);
    EXPECT_EQ(frame.to, kGroup);
    EXPECT_EQ(CryptoUtils::decrypt(frame.text, key), QStringLiteral("ahoj"));
    ASSERT_TRUE(frame.pollData.has_value());
    EXPECT_TRUE(frame.pollData->isEncrypted);
    // A poll stays a structure in the frame, with a flag saying that it is encrypted, and is
    // opened with openPoll. The event and the location each travel as one encrypted string holding
    // their JSON.
    EXPECT_EQ(ContentCrypto::openPoll(*frame.pollData, key), *attachments.pollData);
    // Compared as dumped text, so the sender has to serialise exactly as toJson().dump() does
    // here.
    EXPECT_EQ(CryptoUtils::decrypt(*frame.sealedEventData, key),
              QString::fromStdString(attachments.eventData->toJson().dump()));
    EXPECT_EQ(CryptoUtils::decrypt(*frame.sealedLocationData, key),
              QString::fromStdString(attachments.locationData->toJson().dump()));
    EXPECT_EQ(openedBy(*partner, frame), key);
    EXPECT_EQ(stored(sent.id)->groupContentKey, sent.groupContentKey) << "the send keeps the key it was given";
}

TEST_F(SendTest, AnEmptyTextLeavesEmptyAndUnencryptedWithItsKeyStillSealed) {
    MessageAttachments attachments;
    attachments.imageUrl = QStringLiteral("https://x/p.jpg");
    const auto sent = send(QString(), kPartner, attachments);
    ASSERT_TRUE(waitForFrames(1));
    const auto &frame = transport->messages[0];
    EXPECT_EQ(frame.text, QString());
    // There is no text to decrypt, so the flag stays false. The key is sealed nevertheless, and
    // the partner's device can open it.
    EXPECT_FALSE(frame.isEncrypted);
    EXPECT_EQ(frame.imageUrl, attachments.imageUrl);
    EXPECT_EQ(openedBy(*partner, frame), keyOf(*stored(sent.id)));
}

TEST_F(SendTest, AChatWithTheOwnNumberReachesTheOtherOwnDevices) {
    const auto sent = send(QStringLiteral("note to self"), kMe);
    ASSERT_TRUE(waitForFrames(1));
    // The partner and the user are the same account here. The phone is listed once, and the
    // sending device gets no copy even though it belongs to the room's number.
    EXPECT_EQ(transport->messages[0].contentKeys.keys(), QStringList{kMe + QStringLiteral(".phone")});
    EXPECT_EQ(statusOf(sent.id), MessageStatus::pending);
}

// Messages that cannot be encrypted for anyone they are meant for: each is
// marked failed with its reason logged, and no frame leaves.
struct FailureCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and may hold
    // only letters, digits and underscores.
    const char *name;
    QString room;
    // When empty, no membership is registered for the group at all, which is a different case from
    // a group that lists only kMe.
    QStringList members;
    // Which devices are there to seal for.
    bool partnerHasDevice;
    bool phoneHasDevice;
    // The logged reason is translated, so each case fixes the language its expected text is in.
    const char *language;
    QString reason;

    // GoogleTest finds this function through the argument's type and prints the name in its
    // messages instead of the struct's raw bytes.
    friend void PrintTo(const FailureCase &failure, std::ostream *out) { *out << failure.name; }
};

// Combines the devices from SendTest with one row of the table for each run.
class SendFailureTest : public SendTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(SendFailureTest, TheMessageIsMarkedFailedAndNothingIsSent) {
    const auto &param = GetParam();
    // SetUp has already registered both devices, so a case can only take them away again.
    if (!param.partnerHasDevice) directory->removeDevice(kPartner, QStringLiteral("p1"));
    if (!param.phoneHasDevice) directory->removeDevice(kMe, QStringLiteral("phone"));
    if (!param.members.isEmpty()) groupMembers[kGroup] = param.members;
    locale->set(QLocale(QString::fromLatin1(param.language)));
    test::LogCapture log;
    const auto sent = send(QStringLiteral("hello?"), param.room);
    // Waiting for the failed status comes first: after it the send has made its decision, and the
    // checks for no frame cannot pass merely because it was still running.
    ASSERT_TRUE(waitForStatus(sent.id, MessageStatus::failed));
    EXPECT_TRUE(transport->messages.isEmpty());
    EXPECT_EQ(transport->attempts, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin send] could not resolve recipient key, marking failed: "
                                            "CryptoException: ") + param.reason))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    // The failure is announced as well, after the event for the pending message.
    EXPECT_EQ(events.last().status, MessageStatus::failed);
}

// kStranger has no device in any case, so in a group of kMe and kStranger no other member can open
// the message. With the phone present the reason names the group's missing key; without it, the
// reason speaks of the user's own device. A chat with one partner names the partner's key in both
// situations. A group that is unknown or holds only kMe fails for its membership, although the
// phone could have opened the message.
INSTANTIATE_TEST_SUITE_P(
    Cases, SendFailureTest,
    testing::Values(
        FailureCase{"PartnerWithoutDevices", kStranger, {}, true, true, "en",
                    QStringLiteral("The public key for 420999888777 is not known yet.")},
        FailureCase{"PartnerWhoseDevicesAreGone", kPartner, {}, false, true, "en",
                    QStringLiteral("The public key for 420111222333 is not known yet.")},
        FailureCase{"PartnerWithoutDevicesInCzech", kStranger, {}, true, true, "cs",
                    QStringLiteral("Veřejný klíč pro 420999888777 zatím není známý.")},
        FailureCase{"GroupWithoutMembers", kGroup, {}, true, true, "en",
                    QStringLiteral("Unknown group membership, the message cannot be encrypted.")},
        FailureCase{"GroupOfOnlyMe", kGroup, {kMe}, true, true, "en",
                    QStringLiteral("Unknown group membership, the message cannot be encrypted.")},
        FailureCase{"GroupOfOnlyMeInCzech", kGroup, {kMe}, true, true, "cs",
                    QStringLiteral("Neznámé složení skupiny, zprávu nelze zašifrovat.")},
        FailureCase{"GroupWhoseMembersHaveNoDevice", kGroup, {kMe, kStranger}, true, true, "en",
                    QStringLiteral("The public key for group_7f3a is not known yet.")},
        FailureCase{"GroupWithNoDeviceAtAll", kGroup, {kMe, kStranger}, true, false, "en",
                    QStringLiteral("Could not encrypt the message for your own device.")},
        FailureCase{"GroupWithNoDeviceAtAllInCzech", kGroup, {kMe, kStranger}, true, false, "cs",
                    QStringLiteral("Zprávu se nepodařilo zašifrovat pro vlastní zařízení.")},
        FailureCase{"PartnerAndPhoneWithoutDevices", kPartner, {}, false, false, "en",
                    QStringLiteral("The public key for 420111222333 is not known yet.")}),
    [](const testing::TestParamInfo<FailureCase> &info) { return info.param.name; });

TEST_F(SendTest, AGroupMessageGoesWhenSomeMemberCanOpenItAndNamesThoseWhoCannot) {
    // Only kPartner has a device among the other members. One member who can open the message is
    // enough for it to go; kStranger, left without a copy, is named in the log instead of failing
    // the send.
    groupMembers[kGroup] = {kMe, kPartner, kStranger};
    test::LogCapture log;
    const auto sent = send(QStringLiteral("all of you"), kGroup);
    ASSERT_TRUE(waitForFrames(1));
    EXPECT_EQ(transport->messages[0].contentKeys.keys(),
              (QStringList{kPartner + QStringLiteral(".p1"), kMe + QStringLiteral(".phone")}));
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin send] no sealed copy for the members 420999888777 of group_7f3a")))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(statusOf(sent.id), MessageStatus::pending);
}

TEST_F(SendTest, AStoredKeyThatIsNotBase64LeavesTheMessagePending) {
    MessageAttachments attachments;
    attachments.groupContentKey = QStringLiteral("not base64!");
    const auto sent = send(QStringLiteral("x"), kPartner, attachments);
    // The send that starts by itself reports no error to its caller, so the test waits for a retry
    // to bring the exception out. A key that cannot be decoded does not mark the message failed,
    // unlike having nobody to seal for.
    EXPECT_THROW(test::waitFor(repository->retryMessage(sent.id)), AppException);
    EXPECT_EQ(statusOf(sent.id), MessageStatus::pending);
    EXPECT_TRUE(transport->messages.isEmpty());
}

TEST_F(SendTest, AMessageThatCannotBeStoredIsNeitherAnnouncedNorSent) {
    // The trigger makes SQLite refuse each insert into messages with the given text. As a TEMP
    // trigger it exists only for the connection that made it and is gone with it, so it has to be
    // created through the same database object that the repository writes with.
    AppDatabase::Job refuse = [](SqlConnection &connection) {
        connection.executeScript(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON messages "
                                                "BEGIN SELECT RAISE(ABORT, 'disk full'); END;"));
    };
    test::waitFor(database().execute(std::move(refuse)));
    EXPECT_ANY_THROW(send(QStringLiteral("lost?"), kPartner));
    // Lets work that is already queued finish, so that an announcement or a frame that came late
    // would still be seen by the checks below.
    test::settleDatabase(database());
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(transport->attempts, 0);
}

TEST_F(SendTest, ARetrySendsAFailedMessageAgainWithItsKey) {
    directory->removeDevice(kPartner, QStringLiteral("p1"));
    const auto sent = send(QStringLiteral("again"), kPartner);
    ASSERT_TRUE(waitForStatus(sent.id, MessageStatus::failed));
    // The new device has another id than the one removed, so a frame with ".p2" shows that the
    // retry looks up the devices afresh instead of using those known at the first attempt.
    addDevice(kPartner, QStringLiteral("p2"), partnerIdentity);
    test::waitFor(repository->retryMessage(sent.id));
    EXPECT_EQ(statusOf(sent.id), MessageStatus::pending);
    // No wait is needed here: the retry's task ends only after the frame has been handed to the
    // transport.
    ASSERT_EQ(transport->messages.size(), 1);
    EXPECT_TRUE(transport->messages[0].contentKeys.contains(kPartner + QStringLiteral(".p2")));
}

TEST_F(SendTest, AResendSendsEveryPendingMessageOnceAndThenReplaysTheQueuedActions) {
    transport->open = false;
    const auto first = send(QStringLiteral("one"), kPartner);
    const auto second = send(QStringLiteral("two"), kPartner);
    // Both first attempts have to be over before the transport opens again. Otherwise one of them
    // could go through by itself, and the frames would say nothing about the resend.
    ASSERT_TRUE(test::waitUntil([&] { return transport->attempts == 2; }));
    // Already sent, so the resend must pass it over; its id is missing from the expected list.
    storeRow(message(QStringLiteral("done"), kPartner, kMe, QStringLiteral("old"), MessageStatus::sent));
    test::waitFor(database().pendingActionsDao().insertAction(PendingActionEntryCompanion::insert(
        first.id, kPartner, QStringLiteral("pin"), clock->nowMs(), std::nullopt)));

    transport->open = true;
    // A resend started while the first one's sends still run adds no frame.
    auto firstResend = repository->resendPendingMessages();
    auto secondResend = repository->resendPendingMessages();
    test::waitFor(std::move(firstResend));
    test::waitFor(std::move(secondResend));
    // Three lines are the two messages and the one pin. The list named sent records frames of each
    // kind, while messages holds only the message frames.
    ASSERT_TRUE(test::waitUntil([&] { return transport->sent.size() == 3; }));
    QStringList kinds;
    QStringList ids;
    // A line starts with the kind of its frame, up to the first bar.
    for (const auto &line : std::as_const(transport->sent)) kinds.append(line.section(QLatin1Char('|'), 0, 0));
    for (const auto &frame : std::as_const(transport->messages)) ids.append(frame.messageId);
    // Sorted because the test does not fix which of the two messages leaves first.
    ids.sort();
    EXPECT_EQ(ids, (QStringList{first.id, second.id}));
    EXPECT_EQ(kinds.count(QStringLiteral("pin-message")), 1);
    // A replayed action is taken off the queue, so the next resend does not repeat it.
    EXPECT_TRUE(test::waitFor(database().pendingActionsDao().getAllPendingActions()).isEmpty());
}

} // namespace
} // namespace velorin
