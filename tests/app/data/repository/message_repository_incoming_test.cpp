/*
 * Checks what the message repository does with what reaches it from outside: arriving messages,
 * copies from the account's other devices, history, reactions, edits, pins, deletions and poll
 * updates. The tests drive the real repository, wait for the work it returns, then read the row
 * back and compare it with the lines the transport recorded and the events and media the fixture
 * collected. Rows needed beforehand go in through storeRow, which announces and acknowledges
 * nothing, so the recordings hold just what the tested call caused. Chat previews and media
 * eviction are polled for instead, as they may settle after the call is done.
 */
#include "message_repository_fixture.h"

#include "core/crypto/content_crypto.h"
#include "core/crypto/session_update.h"
#include "data/local/daos/crypto_session_dao.h"
#include "support/log_capture.h"

namespace velorin {
namespace {

using test::kGroup;
using test::kMe;
using test::kPartner;
using test::kStranger;

// Czech words and emoji are written as UTF-8 bytes in the source, so they have to be decoded as
// such before they are compared with stored text.
QString s(const char *text) { return QString::fromUtf8(text); }

// Builds a new poll without votes at each call, with option ids "a" and "b". Tests add votes to
// their own copy and can still compare a row with the untouched poll.
PollData lunchPoll() {
    return PollData{s("Oběd?"),
                    {PollOption{QStringLiteral("a"), QStringLiteral("Pizza"), {}},
                     PollOption{QStringLiteral("b"), s("Salát"), {}}},
                    false,
                    false};
}

// Shorthand for messages arriving from the partner. The helpers wait for the repository or the
// database, so an assertion right after them sees the finished result.
class IncomingTest : public test::MessageRepositoryTest {
protected:
    // One message of the partner as the transport hands it over.
    Message arriving(const QString &id, const QString &text, const QString &room = kPartner,
                     const QString &sender = kPartner) {
        // Arrives as sent, not delivered: raising the status on arrival is left to the repository,
        // and the chat preview is later expected to show delivered.
        Message incoming = message(id, room, sender, text, MessageStatus::sent);
        return incoming;
    }
    // Both arguments are taken by value and moved on, so a test can pass the same message or
    // session state again. Without sessions an empty update goes along.
    void receive(Message incoming, SessionUpdate sessions = {}) {
        test::waitFor(repository->insertIncomingMessage(std::move(incoming), std::move(sessions)));
    }
    // Counts rows over all chats, which shows a duplicate or a stray row that a lookup by id would
    // miss.
    int rowCount() { return int(test::waitFor(dao().getAllMessages()).size()); }
    // Picks the acknowledgements out of everything the transport recorded, in the order they were
    // sent. A line reads kind, message id and recipient, as in "read-ack|m3|420111222333".
    QStringList acks() {
        QStringList lines;
        for (const auto &line : std::as_const(transport->sent))
            if (line.startsWith(QStringLiteral("delivery-ack")) || line.startsWith(QStringLiteral("read-ack")))
                lines.append(line);
        return lines;
    }
};

// Where an arriving message is stored, from the server's room and the sender.
struct RoomCase {
    // Becomes the last part of the test's name, where GoogleTest takes only letters, digits and
    // underscores; hence names like "PhoneWithPlus" without spaces.
    const char *name;
    QString serverRoom;
    QString sender;
    // Empty: nothing is stored or acknowledged.
    QString expectedRoom;

    // GoogleTest finds this by argument lookup when it prints a parameter. Without it a failure
    // would show the struct as raw bytes.
    friend void PrintTo(const RoomCase &room, std::ostream *out) { *out << room.name; }
};

// Takes its cases from the table instantiated below the test; a new kind of room needs just a new
// line there.
class IncomingRoomTest : public IncomingTest, public testing::WithParamInterface<RoomCase> {};

TEST_P(IncomingRoomTest, TheMessageLandsInItsLocalRoom) {
    const auto &param = GetParam();
    receive(arriving(QStringLiteral("m"), QStringLiteral("hi"), param.serverRoom, param.sender));
    const auto row = stored(QStringLiteral("m"));
    // A message that fits no room has to leave no trace at all, so the missing row, the missing
    // acknowledgement and the missing event are checked together.
    if (param.expectedRoom.isEmpty()) {
        EXPECT_FALSE(row.has_value());
        EXPECT_TRUE(acks().isEmpty());
        EXPECT_TRUE(events.isEmpty());
        return;
    }
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->roomId, param.expectedRoom);
    // The acknowledgement goes to the sender exactly as written, while the room is normalised. For
    // "RoomWithoutDigits" the row lands in 420111222333 but the line ends in "+420 111 222 333".
    EXPECT_EQ(acks(), QStringList{QStringLiteral("delivery-ack|m|") + param.sender});
    EXPECT_TRUE(contact(param.expectedRoom).has_value()) << "the chat gets a contact row";
}

// A room of two numbers yields the one that is not mine, in either order:
// 420777000111_420111222333 gives 420111222333. If both are mine the chat is with myself. A room
// without digits, such as "lobby" or "a_b", falls back to the sender's number, and if that has no
// digits either, nothing is kept. A blank sender drops the message even when the room is good.
INSTANTIATE_TEST_SUITE_P(
    Cases, IncomingRoomTest,
    testing::Values(RoomCase{"ServerRoomOfTwo", kMe + QStringLiteral("_") + kPartner, kPartner, kPartner},
                    RoomCase{"ServerRoomOfTwoMineLast", kPartner + QStringLiteral("_") + kMe, kPartner, kPartner},
                    RoomCase{"ServerRoomOfOnlyMe", kMe + QStringLiteral("_+") + kMe, kMe, kMe},
                    RoomCase{"Group", kGroup, kPartner, kGroup},
                    RoomCase{"PhoneWithPlus", QStringLiteral("+420 111 222 333"), kPartner, kPartner},
                    RoomCase{"RoomWithoutDigits", QStringLiteral("lobby"), QStringLiteral("+420 111 222 333"),
                             kPartner},
                    RoomCase{"RoomOfUnderscoresOnly", QStringLiteral("a_b"), kPartner, kPartner},
                    RoomCase{"NeitherHasDigits", QStringLiteral("lobby"), QStringLiteral("anonymous"), QString()},
                    RoomCase{"BlankSender", kPartner, QStringLiteral("  "), QString()}),
    [](const testing::TestParamInfo<RoomCase> &info) { return info.param.name; });

// The first copy carries a poll, an event, a place, a read flag and a reaction; the second has the
// same id and text but none of these. Merging must fill the gaps from the stored row instead of
// overwriting it with empty values.
TEST_F(IncomingTest, ARepeatedDeliveryIsStoredOnceAcknowledgedTwiceAndKeepsWhatItLacks) {
    auto first = arriving(QStringLiteral("m"), QStringLiteral("pozvánka"));
    first.pollData = lunchPoll();
    first.eventData = EventData{QStringLiteral("Kino"), {QDateTime::fromMSecsSinceEpoch(1'750'000'000'000)}};
    first.locationData = LocationData{50.0875, 14.4213, QStringLiteral("Praha")};
    first.isRead = true;
    first.reactions = ReactionsMap{{kMe, s("👍")}};
    receive(first);
    // Lifts the row to read, so that the second copy, which arrives as sent, has a higher status
    // to leave alone.
    test::waitFor(repository->updateMessageStatus(QStringLiteral("m"), MessageStatus::read));

    auto again = arriving(QStringLiteral("m"), QStringLiteral("pozvánka"));
    receive(again);
    EXPECT_EQ(rowCount(), 1);
    const auto row = *stored(QStringLiteral("m"));
    EXPECT_EQ(row.pollData, first.pollData);
    EXPECT_EQ(row.eventData, first.eventData);
    EXPECT_EQ(row.locationData, first.locationData);
    EXPECT_TRUE(row.isRead) << "a repeated delivery keeps a stored read flag";
    EXPECT_EQ(row.reactions, first.reactions);
    EXPECT_EQ(row.status, MessageStatus::read) << "and never lowers the status";
    // The first copy is acknowledged as delivered and, being marked read, as read. The second is
    // acknowledged as delivered again, since a sender who repeats a message may have missed the
    // first answer; it is not marked read itself and causes no second read-ack.
    EXPECT_EQ(acks(), (QStringList{QStringLiteral("delivery-ack|m|420111222333"), QStringLiteral("read-ack|m|420111222333"),
                                   QStringLiteral("delivery-ack|m|420111222333")}));
}

// The text form is "[REACTION:emoji] id": the emoji stands between the colon and the bracket, the
// id of the target after the space. The reaction is kept under the sender of the carrying message.
TEST_F(IncomingTest, ALegacyReactionTextSetsTheReactionAndStoresNoMessage) {
    storeRow(message(QStringLiteral("target"), kPartner, kMe, QStringLiteral("hi"), MessageStatus::delivered));
    receive(arriving(QStringLiteral("r1"), s("[REACTION:👍] target")));
    EXPECT_EQ(stored(QStringLiteral("target"))->reactions, (ReactionsMap{{kPartner, s("👍")}}));
    EXPECT_FALSE(stored(QStringLiteral("r1")).has_value());
    EXPECT_TRUE(acks().isEmpty());

    // A well-formed reaction to an unknown target is swallowed too, or its raw text would show up
    // in the chat. The one row counted is the target from before.
    receive(arriving(QStringLiteral("r2"), s("[REACTION:❤️] not-stored")));
    EXPECT_FALSE(stored(QStringLiteral("r2")).has_value());
    EXPECT_EQ(rowCount(), 1);

    receive(arriving(QStringLiteral("r3"), s("[REACTION:👍] ")));
    EXPECT_EQ(stored(QStringLiteral("r3"))->text, s("[REACTION:👍] ")) << "without a target it is plain text";
}

// The read flag on the arriving message is what stands for the chat being open on screen; the
// first two messages come without it.
TEST_F(IncomingTest, AMessageForTheChatOnScreenIsReadAtOnceOthersCountAsUnread) {
    addContact(kPartner);
    receive(arriving(QStringLiteral("m1"), QStringLiteral("one")));
    receive(arriving(QStringLiteral("m2"), QStringLiteral("two")));
    EXPECT_EQ(contact(kPartner)->unreadCount, 2);
    EXPECT_TRUE(acks().filter(QStringLiteral("read-ack")).isEmpty());

    auto onScreen = arriving(QStringLiteral("m3"), QStringLiteral("three"));
    onScreen.isRead = true;
    receive(onScreen);
    EXPECT_TRUE(stored(QStringLiteral("m3"))->isRead);
    // The third message does more than skip the count: it takes the two earlier unread ones with
    // it, from 2 to 0.
    EXPECT_EQ(contact(kPartner)->unreadCount, 0);
    EXPECT_EQ(acks().filter(QStringLiteral("read-ack")), QStringList{QStringLiteral("read-ack|m3|420111222333")});

    // The preview may be written after the receive is done, so it is waited for. Once the text is
    // there, the other preview fields can be checked directly.
    ASSERT_TRUE(test::waitUntil([&] { return contact(kPartner)->lastMessage == QStringLiteral("three"); }));
    EXPECT_EQ(contact(kPartner)->lastMessageStatus, MessageStatus::delivered);
    EXPECT_FALSE(contact(kPartner)->isLastMessageMine);
    // Media references are handed on for each of the three messages, although none was given media
    // here. Whoever takes them must cope with empty ones.
    EXPECT_EQ(cachedMedia.size(), 3);
    EXPECT_EQ(events.last().id, QStringLiteral("m3"));
}

// An id already stored is only ever merged over by a copy from the same chat
// and sender; any other copy is dropped, unacknowledged.
struct ForeignIdCase {
    const char *name;
    QString room;
    QString sender;

    // Prints the case by name in failure messages, as for the room cases.
    friend void PrintTo(const ForeignIdCase &foreign, std::ostream *out) { *out << foreign.name; }
};

// Starts from a stored row that is mine, in the stranger's chat, and offers copies of its id from
// elsewhere. The three tests send the same cases through the three ways in: arrival, own copy and
// history.
class ForeignIdTest : public IncomingTest, public testing::WithParamInterface<ForeignIdCase> {
protected:
    // The base has to be set up first: storeRow writes to the desk's database, and the desk has no
    // value until then.
    void SetUp() override {
        IncomingTest::SetUp();
        original = message(QStringLiteral("m"), kStranger, kMe, QStringLiteral("for Carol"), MessageStatus::delivered);
        original.pollData = lunchPoll();
        storeRow(original);
    }
    // Also expects no acknowledgement and no event at all, so a test that causes events of its own
    // has to clear them before calling this.
    void expectUntouched() {
        const auto row = *stored(QStringLiteral("m"));
        EXPECT_EQ(row.text, QStringLiteral("for Carol"));
        EXPECT_EQ(row.roomId, kStranger);
        EXPECT_EQ(row.sender, kMe);
        EXPECT_EQ(row.pollData, original.pollData);
        EXPECT_EQ(row.status, MessageStatus::delivered);
        EXPECT_TRUE(acks().isEmpty());
        EXPECT_TRUE(events.isEmpty());
    }
    Message original;
};

// The drop has to be logged as well, since neither the sender nor the screen gets any sign of it.
TEST_P(ForeignIdTest, AnArrivingMessageIsNotMerged) {
    test::LogCapture log;
    auto forged = arriving(QStringLiteral("m"), QStringLiteral("forged"), GetParam().room, GetParam().sender);
    forged.isPinned = true;
    receive(forged);
    expectUntouched();
    EXPECT_TRUE(log.contains(QStringLiteral("Message m dropped: its id is stored for another chat or sender")));
}

// The copy carries the deletion marker, the most harmful text to merge: accepting it would wipe
// the stored message and its poll.
TEST_P(ForeignIdTest, AnOwnCopyFromAnotherDeviceIsNotMerged) {
    auto forged = message(QStringLiteral("m"), GetParam().room, GetParam().sender, deletedMessageMarker,
                          MessageStatus::sent);
    test::waitFor(repository->upsertFromRemote(forged, SessionUpdate()));
    expectUntouched();
}

// One bad entry must cost only itself. The good entry comes after the forged one, so stopping at
// the first drop would lose it and fail the test.
TEST_P(ForeignIdTest, AHistoryEntryIsNotMergedAndTheOthersAreStored) {
    auto forged = message(QStringLiteral("m"), GetParam().room, GetParam().sender, QStringLiteral("forged"));
    auto fine = message(QStringLiteral("other"), kPartner, kPartner, QStringLiteral("fine"));
    const QList<Message> history{forged, fine};
    test::waitFor(repository->upsertManyFromRemote(history, SessionUpdate()));
    // Storing the good entry is announced, and expectUntouched wants an empty list.
    events.clear();
    expectUntouched();
    EXPECT_EQ(stored(QStringLiteral("other"))->text, QStringLiteral("fine"));
}

// The stored row has room kStranger and sender kMe. The first case differs in both, the second
// only in the sender, the third only in the room, so a check on just one of the two would let a
// case through.
INSTANTIATE_TEST_SUITE_P(Cases, ForeignIdTest,
                         testing::Values(ForeignIdCase{"FromAnotherChat", kPartner, kPartner},
                                         ForeignIdCase{"FromAnotherSenderInTheSameChat", kStranger, kStranger},
                                         ForeignIdCase{"FromTheSameSenderInAnotherChat", kPartner, kMe}),
                         [](const testing::TestParamInfo<ForeignIdCase> &info) { return info.param.name; });

// Uses the room and sender that no chat can be made from, so the message is dropped. The session
// state handed along still has to be saved, or the stored session would fall behind what was
// already received.
TEST_F(IncomingTest, TheSessionStateIsStoredAlsoWhenNoMessageIs) {
    SessionUpdate sessions;
    sessions.replace(QStringLiteral("420111222333.p1"), QStringLiteral("{}"));
    receive(arriving(QStringLiteral("m"), QStringLiteral("hi"), QStringLiteral("lobby"), QStringLiteral("anonymous")),
            sessions);
    EXPECT_FALSE(stored(QStringLiteral("m")).has_value());
    EXPECT_TRUE(test::waitFor(database().cryptoSessionDao().loadSession(QStringLiteral("420111222333.p1"))).has_value());
}

// Goes through upsertFromRemote, the way in for messages this account sent from its phone or
// another device.
TEST_F(IncomingTest, AnOwnMessageFromAnotherDeviceIsStoredAsMineWithoutAcknowledgement) {
    addContact(kPartner);
    auto own = message(QStringLiteral("m"), kPartner, kMe, QStringLiteral("z mobilu"), MessageStatus::sent);
    own.isRead = true;
    own.imageUrl = QStringLiteral("https://x/p.jpg");
    test::waitFor(repository->upsertFromRemote(own, SessionUpdate()));
    // Compares the whole message: nothing may be changed on the way in. In particular the status
    // stays sent, where a partner's message would be raised to delivered.
    EXPECT_EQ(stored(QStringLiteral("m")), own);
    EXPECT_TRUE(acks().isEmpty());
    ASSERT_EQ(cachedMedia.size(), 1);
    EXPECT_EQ(cachedMedia[0].imageUrl, own.imageUrl);
    ASSERT_TRUE(test::waitUntil([&] { return contact(kPartner)->isLastMessageMine; }));
    EXPECT_EQ(contact(kPartner)->lastMessageStatus, MessageStatus::sent);

    // Same id, room and sender, so this copy may be merged. Here a missing image must not be
    // filled in from the stored row, as it is for an ordinary repeated copy; the marker text makes
    // the difference.
    auto deleted = message(QStringLiteral("m"), kPartner, kMe, deletedMessageMarker, MessageStatus::sent);
    test::waitFor(repository->upsertFromRemote(deleted, SessionUpdate()));
    EXPECT_FALSE(stored(QStringLiteral("m"))->imageUrl.has_value()) << "a deleted copy clears the media";
}

// Two chats are mixed in one batch, with the partner's last message at the very end. The partner
// has a contact row beforehand and the stranger has none, which shows that history updates
// existing previews but adds no contacts.
TEST_F(IncomingTest, HistoryIsStoredInOneGoWithTheLastOfEachChatShownAndOnlyTheLastAnnounced) {
    addContact(kPartner);
    const QList<Message> history{
        message(QStringLiteral("h1"), kPartner, kPartner, QStringLiteral("one")),
        message(QStringLiteral("h2"), kStranger, kStranger, QStringLiteral("elsewhere")),
        message(QStringLiteral("h3"), kPartner, kMe, QStringLiteral("mine, last")),
    };
    test::waitFor(repository->upsertManyFromRemote(history, SessionUpdate()));
    EXPECT_EQ(rowCount(), 3);
    // One event for three rows: a long history would otherwise announce itself message by message.
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].id, QStringLiteral("h3"));
    EXPECT_TRUE(acks().isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return contact(kPartner)->lastMessage == QStringLiteral("mine, last"); }));
    EXPECT_TRUE(contact(kPartner)->isLastMessageMine);
    EXPECT_EQ(contact(kPartner)->unreadCount, 0) << "history counts nothing unread";
    EXPECT_FALSE(contact(kStranger).has_value()) << "history makes no contact rows";
    // Media is still handed on for each entry, unlike the event.
    EXPECT_EQ(cachedMedia.size(), 3);
}

TEST_F(IncomingTest, ReadingAChatAcknowledgesThePartnersNewestMessageOnly) {
    addContact(kPartner);
    receive(arriving(QStringLiteral("m1"), QStringLiteral("one")));
    receive(arriving(QStringLiteral("m2"), QStringLiteral("two")));
    // My own answer is added after the partner's messages. The acknowledgement must pass over it
    // and name m2, the newest one the partner wrote.
    storeRow(message(QStringLiteral("mine"), kPartner, kMe, QStringLiteral("answer"), MessageStatus::sent));
    // Drops the two delivery acknowledgements, so that the whole list can be compared below.
    transport->sent.clear();

    // The number is given with plus and spaces; it has to be normalised to find the chat stored
    // under 420111222333.
    test::waitFor(repository->markMessagesAsRead(QStringLiteral("+420 111 222 333")));
    EXPECT_EQ(transport->sent, QStringList{QStringLiteral("read-ack|m2|420111222333")});
    EXPECT_EQ(contact(kPartner)->unreadCount, 0);
    EXPECT_TRUE(stored(QStringLiteral("m1"))->isRead);
    EXPECT_TRUE(stored(QStringLiteral("m2"))->isRead);

    transport->sent.clear();
    // The chat holds just a message of mine, so there is no id that could be acknowledged.
    storeRow(message(QStringLiteral("solo"), kStranger, kMe, QStringLiteral("anyone?"), MessageStatus::sent));
    test::waitFor(repository->markMessagesAsRead(kStranger));
    EXPECT_TRUE(transport->sent.isEmpty()) << "a partner who never wrote gets no acknowledgement";
}

// A status report and a change of another column of the same message, both
// started before either is done: each keeps what the other wrote.
TEST_F(IncomingTest, AStatusReportRacingAReactionAndAnEditLosesNeither) {
    // All four calls are started before the first is waited for. If one of them read the row and
    // wrote it back whole, it would undo a column another had changed meanwhile.
    storeRow(message(QStringLiteral("m"), kPartner, kMe, QStringLiteral("draft"), MessageStatus::sent));
    auto reporting = repository->updateMessageStatus(QStringLiteral("m"), MessageStatus::read);
    auto reacting = repository->handleIncomingReaction(QStringLiteral("m"), kPartner, s("🎉"));
    auto editing = repository->handleIncomingEdit(QStringLiteral("m"), QStringLiteral("final"));
    // A late delivered report must not lower the read one started before it.
    auto reporting2 = repository->updateMessageStatus(QStringLiteral("m"), MessageStatus::delivered);
    test::waitFor(std::move(reporting));
    test::waitFor(std::move(reacting));
    test::waitFor(std::move(editing));
    test::waitFor(std::move(reporting2));
    const auto row = *stored(QStringLiteral("m"));
    EXPECT_EQ(row.status, MessageStatus::read);
    EXPECT_EQ(row.reactions, (ReactionsMap{{kPartner, s("🎉")}}));
    EXPECT_EQ(row.text, QStringLiteral("final"));
    EXPECT_TRUE(row.isEdited);
}

// The row is still pending when its own copy comes back from the server as sent, while a read
// report and two reactions are under way. The copy must neither bring the status down to sent nor
// empty the reactions.
TEST_F(IncomingTest, TwoReactionsAndAnOwnCopyRacingAReportLoseNothing) {
    storeRow(message(QStringLiteral("m"), kPartner, kMe, QStringLiteral("hi"), MessageStatus::pending));
    auto echo = message(QStringLiteral("m"), kPartner, kMe, QStringLiteral("hi"), MessageStatus::sent);
    auto storingEcho = repository->upsertFromRemote(echo, SessionUpdate());
    auto reporting = repository->updateMessageStatus(QStringLiteral("m"), MessageStatus::read);
    auto first = repository->handleIncomingReaction(QStringLiteral("m"), kPartner, s("👍"));
    auto second = repository->handleIncomingReaction(QStringLiteral("m"), kMe, s("😂"));
    test::waitFor(std::move(storingEcho));
    test::waitFor(std::move(reporting));
    test::waitFor(std::move(first));
    test::waitFor(std::move(second));
    const auto row = *stored(QStringLiteral("m"));
    EXPECT_EQ(row.status, MessageStatus::read);
    // A reaction of my own number is kept under "me" and not under the number; the partner's stays
    // under the number.
    EXPECT_EQ(row.reactions, (ReactionsMap{{kPartner, s("👍")}, {QStringLiteral("me"), s("😂")}}));
}

// The target holds its content key as base64 text, and the first reaction is sealed with that key.
// The stored value must be the opened emoji.
TEST_F(IncomingTest, AReactionIsOpenedWithTheKeyAndKeptUnderItsReactor) {
    const QByteArray key = CryptoUtils::generateContentKey();
    auto target = message(QStringLiteral("m"), kPartner, kMe, QStringLiteral("hi"), MessageStatus::delivered);
    target.groupContentKey = QString::fromLatin1(key.toBase64());
    storeRow(target);

    test::waitFor(repository->handleIncomingReaction(QStringLiteral("m"), QStringLiteral("+") + kPartner,
                                                     CryptoUtils::encrypt(s("❤️"), key)));
    // A reaction that was never sealed is kept as it came, even though the message has a key.
    test::waitFor(repository->handleIncomingReaction(QStringLiteral("m"), kMe, s("plain")));
    // The partner's key keeps the plus it arrived with; unlike a room, a reactor's number is not
    // normalised before it is stored.
    EXPECT_EQ(stored(QStringLiteral("m"))->reactions,
              (ReactionsMap{{QStringLiteral("+") + kPartner, s("❤️")}, {QStringLiteral("me"), s("plain")}}));
    EXPECT_EQ(events.size(), 2);

    test::waitFor(repository->handleIncomingReaction(QStringLiteral("nobody"), kPartner, s("👍")));
    EXPECT_EQ(events.size(), 2) << "a reaction on an unknown message changes nothing";
}

// In a direct chat the room itself names the one partner who may react; in a group the member list
// decides. The last reaction, from a member, shows that the group is not simply closed to
// everyone.
TEST_F(IncomingTest, AReactionFromOutsideTheMessagesChatIsDropped) {
    storeRow(message(QStringLiteral("direct"), kPartner, kMe, QStringLiteral("hi")));
    storeRow(message(QStringLiteral("grouped"), kGroup, kMe, QStringLiteral("hi all")));
    groupMembers[kGroup] = {kMe, kPartner};
    test::LogCapture log;
    test::waitFor(repository->handleIncomingReaction(QStringLiteral("direct"), kStranger, s("👎")));
    test::waitFor(repository->handleIncomingReaction(QStringLiteral("grouped"), kStranger, s("👎")));
    test::waitFor(repository->handleIncomingReaction(QStringLiteral("grouped"), kPartner, s("👍")));
    EXPECT_TRUE(stored(QStringLiteral("direct"))->reactions.isEmpty());
    EXPECT_EQ(stored(QStringLiteral("grouped"))->reactions, (ReactionsMap{{kPartner, s("👍")}}));
    EXPECT_EQ(log.count(QStringLiteral("dropped: the sender is not in the message's chat")), 2);
}

// Each case is tried twice, as an arriving message and as a history entry, since the two take
// different ways into the store.
TEST_F(IncomingTest, AGroupMessageFromOutsideTheKnownMembersIsNeitherStoredNorAcknowledged) {
    struct Case {
        const char *name;
        QStringList members;
        QString sender;
        bool kept;
    };
    // Numbers are compared without the plus, so a member listed as "+420111222333" matches a
    // sender without it. An empty list means the members are not known yet, and then the message
    // is kept rather than lost.
    const Case cases[] = {
        {"member", {kMe, kPartner}, kPartner, true},
        {"member written with a plus", {kMe, QStringLiteral("+") + kPartner}, kPartner, true},
        {"stranger", {kMe, kPartner}, kStranger, false},
        {"no member known yet", {}, kStranger, true},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        groupMembers[kGroup] = c.members;
        transport->sent.clear();
        // Gives g1 to g4, with g1h to g4h for history. Fresh ids are needed because all cases
        // share one database, where a kept row would pass for the next case's.
        const QString id = QStringLiteral("g%1").arg(++index);
        receive(arriving(id, QStringLiteral("hi all"), kGroup, c.sender));
        EXPECT_EQ(stored(id).has_value(), c.kept);
        EXPECT_EQ(acks().size(), c.kept ? 1 : 0);

        const QString historyId = id + QStringLiteral("h");
        const QList<Message> history{message(historyId, kGroup, c.sender, QStringLiteral("earlier"))};
        test::waitFor(repository->upsertManyFromRemote(history, SessionUpdate()));
        EXPECT_EQ(stored(historyId).has_value(), c.kept) << "history is held to the same members";
    }
}

// Sends three copies of one id, unsealed, sealed and unsealed again. The flag has to follow the
// latest copy both ways; if it were merged like the read flag, it would stay set after the sealed
// copy.
TEST_F(IncomingTest, AMessageThatArrivedUnsealedKeepsItsMarkThroughTheStore) {
    auto plain = arriving(QStringLiteral("m"), QStringLiteral("plain"));
    plain.arrivedUnsealed = true;
    receive(plain);
    EXPECT_TRUE(stored(QStringLiteral("m"))->arrivedUnsealed);

    auto sealedCopy = arriving(QStringLiteral("m"), QStringLiteral("sealed"));
    receive(sealedCopy);
    EXPECT_FALSE(stored(QStringLiteral("m"))->arrivedUnsealed) << "the mark follows the text that is shown";

    auto forged = arriving(QStringLiteral("m"), QStringLiteral("forged"));
    forged.arrivedUnsealed = true;
    receive(forged);
    EXPECT_TRUE(stored(QStringLiteral("m"))->arrivedUnsealed);
}

// An edit to the same text must not mark the message as edited or announce anything, so a repeated
// edit does no harm.
TEST_F(IncomingTest, AnEditChangesTheTextOnceAndAnUnchangedOneNothing) {
    storeRow(message(QStringLiteral("m"), kPartner, kPartner, QStringLiteral("old")));
    test::waitFor(repository->handleIncomingEdit(QStringLiteral("m"), QStringLiteral("old")));
    EXPECT_TRUE(events.isEmpty());
    EXPECT_FALSE(stored(QStringLiteral("m"))->isEdited);
    test::waitFor(repository->handleIncomingEdit(QStringLiteral("m"), QStringLiteral("new")));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].text, QStringLiteral("new"));
    EXPECT_TRUE(events[0].isEdited);
}

// The first message has a poll's label as text but no poll yet, and a key to open the update with.
// The second already has its poll and no key.
TEST_F(IncomingTest, APollUpdateOpensANewPollAndOnlyTakesTheVotesOfAStoredOne) {
    const QByteArray key = CryptoUtils::generateContentKey();
    auto withoutPoll = message(QStringLiteral("bare"), kPartner, kPartner, s("[Hlasování] Oběd?"));
    withoutPoll.groupContentKey = QString::fromLatin1(key.toBase64());
    storeRow(withoutPoll);
    auto withPoll = message(QStringLiteral("polled"), kPartner, kPartner, QStringLiteral("?"));
    withPoll.pollData = lunchPoll();
    storeRow(withPoll);

    auto voted = lunchPoll().toggleVote(kPartner, QStringLiteral("b"));
    test::waitFor(repository->handleIncomingPollUpdate(QStringLiteral("bare"), ContentCrypto::sealPoll(voted, key), QString()));
    EXPECT_EQ(stored(QStringLiteral("bare"))->pollData, voted);

    // The update carries a new question along with the vote, and only the vote may get through. It
    // is sent unsealed, as the stored message has no key.
    auto renamed = voted;
    renamed.question = QStringLiteral("changed?");
    test::waitFor(repository->handleIncomingPollUpdate(QStringLiteral("polled"), renamed, QString()));
    const auto poll = *stored(QStringLiteral("polled"))->pollData;
    EXPECT_EQ(poll.question, s("Oběd?"));
    EXPECT_EQ(poll.options[1].votes, QStringList{kPartner});
    EXPECT_EQ(events.size(), 2);
}

// Anyone in the chat can send a poll update naming any message: only a poll
// message whose poll is not stored yet may take its first poll from one.
TEST_F(IncomingTest, APollUpdateNeverTurnsAMessageWithOtherContentIntoAPoll) {
    const QByteArray key = CryptoUtils::generateContentKey();
    // Describes a target message; "with" may be null when the text alone makes the case, and a
    // null text stands for a deleted message.
    struct Case {
        const char *id;
        const char *text;
        std::function<void(Message &)> with;
        bool takesThePoll;
    };
    // A message takes the poll when it carries nothing else and its text is empty or starts with a
    // poll label, Czech or English. The label alone does not do: "poll text" has it, but also an
    // image, and is refused.
    const Case cases[] = {
        {"text", "Ahoj", nullptr, false},
        {"photo", "📷 Fotka", [](Message &m) { m.imageUrl = QStringLiteral("https://x/p.jpg"); }, false},
        {"file", "📎 a.pdf", [](Message &m) { m.fileUrl = QStringLiteral("https://x/a.pdf"); }, false},
        {"voice", "", [](Message &m) { m.audioUrl = QStringLiteral("https://x/a.m4a"); }, false},
        {"place", "[📍 Poloha]", [](Message &m) { m.locationData = LocationData{50.08, 14.42, std::nullopt}; }, false},
        {"video", "", [](Message &m) { m.videoUrl = QStringLiteral("https://x/v.mp4"); }, false},
        {"GIF", "", [](Message &m) { m.gifUrl = QStringLiteral("https://x/g.gif"); }, false},
        {"event", "", [](Message &m) { m.eventData = EventData{QStringLiteral("Trip"), {}}; }, false},
        {"poll text", "[Hlasování] Oběd?", [](Message &m) { m.imageUrl = QStringLiteral("https://x/p.jpg"); }, false},
        {"deleted", nullptr, nullptr, false},
        {"English poll", "[Poll] Lunch?", nullptr, true},
        {"Czech poll", "[Hlasování] Oběd?", nullptr, true},
        {"empty", "", nullptr, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        const QString id = QString::fromUtf8(c.id);
        auto target = message(id, kPartner, kMe, c.text ? s(c.text) : deletedMessageMarker);
        target.groupContentKey = QString::fromLatin1(key.toBase64());
        if (c.with) c.with(target);
        storeRow(target);
        // Events gather over the whole test, so they are cleared for each case to be counted
        // singly.
        events.clear();
        test::LogCapture log;
        test::waitFor(repository->handleIncomingPollUpdate(id, ContentCrypto::sealPoll(lunchPoll(), key), QString()));
        const auto row = *stored(id);
        EXPECT_EQ(row.pollData, c.takesThePoll ? std::optional(lunchPoll()) : std::nullopt);
        // Even a message that takes the poll keeps its text.
        EXPECT_EQ(row.text, target.text);
        EXPECT_EQ(events.size(), c.takesThePoll ? 1 : 0);
        EXPECT_EQ(log.count(QStringLiteral("dropped: the message carries other content")), c.takesThePoll ? 0 : 1);
    }
}

// A poll update that names its sender: B may give a poll only to a message
// of B's own and change only B's own votes; the own account's devices change
// the user's. The server's own count names nobody and is taken whole.
TEST_F(IncomingTest, APollUpdateNamingItsSenderActsOnlyOnWhatIsThatSenders) {
    const QString group = QStringLiteral("group_lunch");
    const QString a = QStringLiteral("420111111111");
    const QString b = QStringLiteral("420222222222");
    const QByteArray key = CryptoUtils::generateContentKey();
    // All targets get the same key, so that an update is refused for its sender and not because it
    // could not be opened.
    const auto storeInGroup = [&](const char *id, const QString &sender, const char *text) {
        auto target = message(QString::fromUtf8(id), group, sender, s(text));
        target.groupContentKey = QString::fromLatin1(key.toBase64());
        storeRow(target);
    };
    const auto update = [&](const char *id, const PollData &poll, const QString &sender) {
        test::waitFor(repository->handleIncomingPollUpdate(QString::fromUtf8(id), ContentCrypto::sealPoll(poll, key),
                                                           sender));
    };
    storeInGroup("a-empty", a, "");
    storeInGroup("a-poll", a, "[Poll] Lunch?");
    storeInGroup("my-poll", kMe, "[Poll] Lunch?");

    // B tries all three, one of them the user's own message. Being in the same chat is not enough
    // to give someone else's message its poll.
    for (const char *id : {"a-empty", "a-poll", "my-poll"}) {
        SCOPED_TRACE(id);
        test::LogCapture log;
        update(id, lunchPoll(), b);
        EXPECT_FALSE(stored(QString::fromUtf8(id))->pollData.has_value());
        EXPECT_EQ(log.count(QStringLiteral("Poll update of %1 dropped: it does not come from the message's sender")
                                .arg(QString::fromUtf8(id))),
                  1);
    }
    // A's number is written with plus and spaces and still has to match the stored 420111111111.
    update("a-poll", lunchPoll(), QStringLiteral("+420 111 111 111"));
    EXPECT_EQ(stored(QStringLiteral("a-poll"))->pollData, lunchPoll());
    update("my-poll", lunchPoll(), kMe);
    EXPECT_EQ(stored(QStringLiteral("my-poll"))->pollData, lunchPoll());

    // A voted a, the user b. B's update gives B's vote to a and rewrites the
    // others: only B's vote is taken.
    const auto votes = [&] {
        const auto poll = *stored(QStringLiteral("a-poll"))->pollData;
        return std::pair(poll.options[0].votes, poll.options[1].votes);
    };
    // An empty sender marks the server's own count, so these votes for A and the user are taken as
    // they stand.
    update("a-poll", lunchPoll().toggleVote(a, QStringLiteral("a")).toggleVote(kMe, QStringLiteral("b")), QString());
    ASSERT_EQ(votes(), std::pair(QStringList{a}, QStringList{kMe}));
    // The forged count puts B, the user and a third number on option a and nobody on b, leaving A
    // out. Taken whole it would delete A's vote, move the user's and invent one; what remains is A
    // and B on a, the user on b.
    PollData rewritten = lunchPoll();
    rewritten.options[0].votes = QStringList{b, kMe, QStringLiteral("420333333333")};
    {
        test::LogCapture log;
        update("a-poll", rewritten, b);
        EXPECT_EQ(votes(), std::pair(QStringList{a, b}, QStringList{kMe}));
        EXPECT_EQ(log.count(QStringLiteral("Poll update of a-poll kept to its sender's votes: the votes it gave others "
                                           "were dropped")),
                  1);
    }
    // B takes the vote back; the user's other device moves the user's vote.
    update("a-poll", lunchPoll().toggleVote(a, QStringLiteral("a")).toggleVote(kMe, QStringLiteral("b")), b);
    EXPECT_EQ(votes(), std::pair(QStringList{a}, QStringList{kMe}));
    // The update names just the user, on option a. The user's vote moves from b to a, and A's vote
    // stays although the update leaves it out.
    update("a-poll", lunchPoll().toggleVote(kMe, QStringLiteral("a")), kMe);
    EXPECT_EQ(votes(), std::pair(QStringList{a, kMe}, QStringList{}));
}

// A sealed update is measured once it is opened here: a question of 1001
// characters is one past the bound, however it was sealed.
TEST_F(IncomingTest, APollUpdateWhoseOpenedTextsArePastTheirBoundsIsDropped) {
    const QByteArray key = CryptoUtils::generateContentKey();
    auto target = message(QStringLiteral("poll"), kPartner, kPartner, s("[Hlasování] Oběd?"));
    target.groupContentKey = QString::fromLatin1(key.toBase64());
    storeRow(target);
    struct Case {
        const char *name;
        PollData poll;
    };
    auto longQuestion = lunchPoll();
    longQuestion.question = QString(1001, QLatin1Char('?'));
    auto longOption = lunchPoll();
    // One character over in a single option is enough to drop the whole update; nothing is cut to
    // fit.
    longOption.options[0].text = QString(1001, QLatin1Char('x'));
    const Case cases[] = {{"question of 1001", longQuestion}, {"option of 1001", longOption}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        test::waitFor(repository->handleIncomingPollUpdate(QStringLiteral("poll"), ContentCrypto::sealPoll(c.poll, key), QString()));
        EXPECT_FALSE(stored(QStringLiteral("poll"))->pollData.has_value());
        EXPECT_EQ(log.count(QStringLiteral("characters long, more than 1000.")), 1);
    }
    // The earlier refusals must leave the message able to take a good poll later.
    test::waitFor(repository->handleIncomingPollUpdate(QStringLiteral("poll"), ContentCrypto::sealPoll(lunchPoll(), key), QString()));
    EXPECT_EQ(stored(QStringLiteral("poll"))->pollData, lunchPoll());

    // Without the message's key the poll stays sealed; its voters are never
    // sealed, so they keep their own bound of 64 and not the sealed texts'.
    storeRow(message(QStringLiteral("keyless"), kPartner, kPartner, s("[Hlasování] Oběd?")));
    // Builds a sealed poll with one voter of the given length, which gives a case on each side of
    // the limit: 65 is refused and 64 accepted.
    const auto votedBy = [&](qsizetype voterLength) {
        auto poll = lunchPoll();
        poll.options[0].votes = QStringList{QString(voterLength, QLatin1Char('4'))};
        return ContentCrypto::sealPoll(poll, key);
    };
    {
        test::LogCapture log;
        test::waitFor(repository->handleIncomingPollUpdate(QStringLiteral("keyless"), votedBy(65), QString()));
        EXPECT_FALSE(stored(QStringLiteral("keyless"))->pollData.has_value());
        EXPECT_EQ(log.count(QStringLiteral("A poll voter is 65 characters long, more than 64.")), 1);
    }
    // Kept in a variable so that the row is compared with the very poll that was sent, still
    // sealed, and not with one sealed anew.
    const PollData atTheBound = votedBy(64);
    test::waitFor(repository->handleIncomingPollUpdate(QStringLiteral("keyless"), atTheBound, QString()));
    EXPECT_EQ(stored(QStringLiteral("keyless"))->pollData, atTheBound);
}

// The target has an image and a poll as well as text, since a deletion has to remove all of them
// and not just replace the text.
TEST_F(IncomingTest, APinAndADeletionAreStoredAndAnnounced) {
    auto target = message(QStringLiteral("m"), kPartner, kPartner, QStringLiteral("secret"));
    target.imageUrl = QStringLiteral("https://x/p.jpg");
    target.pollData = lunchPoll();
    storeRow(target);
    test::waitFor(repository->handleIncomingPin(QStringLiteral("m"), true));
    EXPECT_TRUE(stored(QStringLiteral("m"))->isPinned);
    test::waitFor(repository->deleteMessageLocal(QStringLiteral("m")));
    const auto row = *stored(QStringLiteral("m"));
    EXPECT_EQ(row.text, deletedMessageMarker);
    EXPECT_FALSE(row.imageUrl.has_value());
    EXPECT_FALSE(row.pollData.has_value());
    // Cached media is evicted on its own time, so the test waits for it; the list must name this
    // message once and no other.
    ASSERT_TRUE(test::waitUntil([&] { return mediaCache->evictedMessages == QStringList{QStringLiteral("m")}; }));
    // One event for the pin and one for the deletion. The second already carries the marker, so
    // whoever shows it never gets the old text.
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[1].text, deletedMessageMarker);

    // Pinning an unknown id must end quietly, without an event for a message that does not exist.
    test::waitFor(repository->handleIncomingPin(QStringLiteral("nobody"), true));
    EXPECT_EQ(events.size(), 2);
}

} // namespace
} // namespace velorin
