/*
 * Drives MessageActions against a fixture database, a real PendingActionQueue and a transport that
 * records frames and can be closed. An action typically changes the stored row, publishes the
 * changed message and tries to send a frame; with the transport closed the change waits as a row
 * in the queue until replay() sends it. The tests read the result in four places: the stored row,
 * the published messages, the queued rows and the sent frames. The shared events list shows the
 * order of local deletes, sends and publishes.
 */
#include "data/repository/message_actions.h"

#include "core/crypto/crypto_utils.h"
#include "data/local/daos/message_dao.h"
#include "data/local/daos/pending_actions_dao.h"
#include "data/local/sql_connection.h"
#include "data/local/sql_statements.h"
#include "data/local/tables/pending_action_table.h"
#include "data/repository/message_mapper.h"
#include "data/repository/pending_action_queue.h"
#include "models/format_exception.h"
#include "models/message.h"
#include "support/database_fixture.h"
#include "support/fakes/manual_clock.h"
#include "support/fakes/recording_message_transport.h"
#include "support/log_capture.h"
#include "support/relay/relay_directory.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

const QString kRoom = QStringLiteral("420222");
const QString kM1 = QStringLiteral("m1");
const QString kM2 = QStringLiteral("m2");
const QString kM3 = QStringLiteral("m3");
// The signed-in user as the connection holds the phone, and as a voter.
const QString kMyPhone = QStringLiteral("+420 111");
const QString kMyDigits = QStringLiteral("420111");

QString s(const char *text) { return QString::fromUtf8(text); }

// Each test gets a new database, queue and MessageActions, with the transport, clock and event
// lists as plain members. Tests go offline by setting transport.open to false.
class MessageActionsTest : public test::DatabaseTest {
protected:
    void SetUp() override {
        test::DatabaseTest::SetUp();
        database = makeDatabase();
        // The retry callback only counts. No replay follows from it, so a test decides itself when
        // the queue is sent by calling replay().
        queue = std::make_unique<PendingActionQueue>(database->pendingActionsDao(), transport,
                                                     [this] { ++retriesRequested; }, clock);
        // Called for each attempt, also when the transport is closed, so "send" in events means
        // that sending was tried, not that a frame went out.
        transport.onAttempt = [this] { events.append(QStringLiteral("send")); };
        actions = std::make_unique<MessageActions>(
            database->messageDao(), *queue, transport, [] { return kMyPhone; },
            [this](const Message &message) {
                // Both lists are filled here: published holds the message as listeners would see
                // it, events only its place in the order.
                published.append(message);
                events.append(QStringLiteral("publish"));
            },
            [this](QString messageId) { return deleteLocally(std::move(messageId)); });
    }

    // What the message repository's own local delete does, as far as these
    // actions see it.
    QCoro::Task<void> deleteLocally(QString messageId) {
        events.append(QStringLiteral("delete locally"));
        // The row is read again after marking so that the published message carries the deleted
        // text. An id without a row publishes nothing.
        co_await database->messageDao().markAsDeleted(messageId);
        auto row = co_await database->messageDao().getMessageById(messageId);
        if (row) published.append(MessageMapper::toDomain(*row));
    }

    // Stores a delivered message that already has the other side's reaction, so a test can tell
    // adding a reaction from replacing the whole map. A key or poll that is not passed is left
    // unset in the record, which differs from passing an empty key.
    void storeMessage(const QString &id, std::optional<QString> key = std::nullopt,
                      std::optional<PollData> poll = std::nullopt, const QString &chatId = kRoom) {
        auto record = MessageEntryCompanion::insert(id, chatId, QStringLiteral("420222"), QStringLiteral("hello"),
                                                    1'700'000'000'000);
        record.status = MessageStatus::delivered;
        record.reactions = ReactionsMap{{QStringLiteral("420222"), s("😀")}};
        if (key) record.groupContentKey = key;
        if (poll) record.pollData = poll;
        test::waitFor(database->messageDao().insertMessage(record));
    }
    // Throws when the row is missing, because a fatal gtest assertion cannot be used in a function
    // that returns a value.
    MessageEntry row(const QString &id) {
        auto entry = test::waitFor(database->messageDao().getMessageById(id));
        if (!entry) throw std::runtime_error("the message is not stored");
        return *entry;
    }
    // The waiting rows as "kind|message|data", oldest first.
    QStringList queued() {
        QStringList rows;
        for (const auto &entry : test::waitFor(database->pendingActionsDao().getAllPendingActions()))
            rows.append(entry.actionType + QLatin1Char('|') + entry.messageId + QLatin1Char('|') +
                        entry.actionData.value_or(QStringLiteral("<null>")));
        return rows;
    }
    // Takes everything from the third field on, so data that itself holds a bar stays whole:
    // "vote|m1|A" gives "A". The index must exist, so tests check the size of queued() first.
    QString queuedData(int index) { return queued().at(index).section(QLatin1Char('|'), 2); }
    // Each action a millisecond after the one before.
    template <typename Action>
    void act(Action action) {
        // The queue is built on this clock, which stands still by itself. Without the step,
        // several actions would share one time and their oldest-first order would not be settled.
        clock->advance(1);
        test::waitFor(action(*actions));
    }
    void replay() { test::waitFor(queue->replayAll()); }

    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>(1'700'000'000'000);
    test::RecordingMessageTransport transport;
    // Members are destroyed in reverse order, so the actions go before the queue they were built
    // on, and the queue before its database.
    std::unique_ptr<AppDatabase> database;
    std::unique_ptr<PendingActionQueue> queue;
    std::unique_ptr<MessageActions> actions;
    QList<Message> published;
    QStringList events;
    int retriesRequested = 0;
    // Made anew for each test. The raw bytes decrypt what was sent, while keyText is the base64
    // form that a stored row holds.
    const QByteArray key = CryptoUtils::generateContentKey();
    const QString keyText = QString::fromLatin1(key.toBase64());
};

// The own reaction is added under "me" beside the one already stored under 420222, which must
// survive.
TEST_F(MessageActionsTest, AReactionIsStoredSentSealedWithTheContentKeyAndPublished) {
    storeMessage(kM1, keyText);
    test::waitFor(actions->updateReaction(kM1, kRoom, s("👍")));

    const auto stored = row(kM1);
    EXPECT_EQ(stored.reactions, (ReactionsMap{{QStringLiteral("420222"), s("😀")}, {QStringLiteral("me"), s("👍")}}));
    ASSERT_EQ(transport.sent.size(), 1);
    // The fields are kind, sealed emoji, message id and room. The size check comes first because
    // the indexes below rely on it.
    const auto frame = transport.sent[0].split(QLatin1Char('|'));
    ASSERT_EQ(frame.size(), 4);
    EXPECT_EQ(frame[0], QStringLiteral("reaction"));
    EXPECT_NE(frame[1], s("👍")) << "the emoji must not travel in the clear";
    EXPECT_EQ(CryptoUtils::decrypt(frame[1], key), s("👍"));
    EXPECT_EQ(frame[2] + QLatin1Char('|') + frame[3], QStringLiteral("m1|420222"));
    // A reaction is sent before it is published; an edit does it the other way round.
    EXPECT_EQ(events, (QStringList{QStringLiteral("send"), QStringLiteral("publish")}));
    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(published[0], MessageMapper::toDomain(stored));
    EXPECT_TRUE(queued().isEmpty());
}

// A message without a usable content key (an old one, or one whose key does
// not read as base64) gets its reaction as the plain emoji, sent or queued.
TEST_F(MessageActionsTest, AReactionWithoutAUsableContentKeyTravelsPlain) {
    // No key, an empty key and a text with a space and an exclamation mark, which are outside the
    // base64 alphabet, must all lead to the same plain frame.
    const std::optional<QString> keys[] = {std::nullopt, QString(), QStringLiteral("not base64!")};
    for (const auto &storedKey : keys) {
        SCOPED_TRACE(storedKey.value_or(QStringLiteral("<none>")).toStdString());
        transport.sent.clear();
        storeMessage(kM1, storedKey);
        transport.open = true;
        test::waitFor(actions->updateReaction(kM1, kRoom, s("👍")));
        EXPECT_EQ(transport.sent, QStringList{s("reaction|👍|m1|420222")});

        transport.open = false;
        test::waitFor(actions->updateReaction(kM1, kRoom, s("🎉")));
        EXPECT_EQ(queued(), QStringList{s("reaction|m1|🎉")});
        // Each pass reuses m1, so the waiting reaction and the row must go before the next key is
        // tried; otherwise the next pass would find leftovers from this one.
        test::waitFor(database->pendingActionsDao().deleteActionsForMessage(kM1, QStringLiteral("reaction")));
        test::waitFor(database->messageDao().deleteAllMessages());
    }
}

// The later reaction takes the place of the waiting one instead of joining it. The queued data is
// decrypted before comparing, since the row holds the sealed emoji and not the emoji itself.
TEST_F(MessageActionsTest, TwoReactionsOfflineLeaveOneQueuedRowWithTheSecondValue) {
    storeMessage(kM1, keyText);
    transport.open = false;
    act([](MessageActions &a) { return a.updateReaction(kM1, kRoom, s("👍")); });
    act([](MessageActions &a) { return a.updateReaction(kM1, kRoom, s("❤️")); });

    ASSERT_EQ(queued().size(), 1);
    EXPECT_TRUE(queued()[0].startsWith(QStringLiteral("reaction|m1|")));
    EXPECT_EQ(CryptoUtils::decrypt(queuedData(0), key), s("❤️"));
    EXPECT_EQ(row(kM1).reactions.value(QStringLiteral("me")), s("❤️"));
    EXPECT_EQ(published.size(), 2) << "each change is published, also when it waits";
    // A retry is asked for after each failed send, even when the second action only replaces a row
    // that was already waiting.
    EXPECT_EQ(retriesRequested, 2);

    transport.open = true;
    replay();
    ASSERT_EQ(transport.sent.size(), 1);
    // Field 1 alone is the sealed emoji; the message id and room after it must not reach decrypt.
    EXPECT_EQ(CryptoUtils::decrypt(transport.sent[0].section(QLatin1Char('|'), 1, 1), key), s("❤️"));
    EXPECT_TRUE(queued().isEmpty());
}

// updateMessageText takes no room, so the chat in the frame has to come from the stored row.
// Storing the message under group_7 instead of the usual room shows that it does.
TEST_F(MessageActionsTest, AnEditIsStoredPublishedAndSentSealedToTheMessagesChat) {
    storeMessage(kM1, keyText, std::nullopt, QStringLiteral("group_7"));
    test::waitFor(actions->updateMessageText(kM1, s("better words")));

    const auto stored = row(kM1);
    EXPECT_EQ(stored.messageText, s("better words"));
    EXPECT_TRUE(stored.isEdited);
    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(published[0], MessageMapper::toDomain(stored));
    // Listeners get the edited text before the send is tried, so showing it does not wait for the
    // transport.
    EXPECT_EQ(events, (QStringList{QStringLiteral("publish"), QStringLiteral("send")}));
    ASSERT_EQ(transport.sent.size(), 1);
    const auto frame = transport.sent[0].split(QLatin1Char('|'));
    ASSERT_EQ(frame.size(), 5);
    EXPECT_EQ(frame[0] + QLatin1Char('|') + frame[1] + QLatin1Char('|') + frame[2],
              QStringLiteral("message-edit|true|m1"));
    EXPECT_EQ(CryptoUtils::decrypt(frame[3], key), s("better words"));
    EXPECT_EQ(frame[4], QStringLiteral("group_7"));

    transport.open = false;
    // The second edit finds the transport closed and is queued, sealed with the same key, while
    // the row of the first edit never existed because that one was sent.
    test::waitFor(actions->updateMessageText(kM1, s("best words")));
    ASSERT_EQ(queued().size(), 1);
    EXPECT_TRUE(queued()[0].startsWith(QStringLiteral("edit|m1|")));
    EXPECT_EQ(CryptoUtils::decrypt(queuedData(0), key), s("best words"));
}

// Unlike a reaction, an edit has no plain form to fall back on. Without a key it is neither sent
// nor queued, so a later replay has nothing to send either.
TEST_F(MessageActionsTest, AnEditWithoutAContentKeyStaysLocalAndIsLogged) {
    storeMessage(kM1);
    test::LogCapture log;
    test::waitFor(actions->updateMessageText(kM1, s("only here")));

    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin edit] no content key for m1 -- edit not sent.")));
    EXPECT_FALSE(log.contains(s("only here"))) << "the text never reaches the log";
    EXPECT_EQ(row(kM1).messageText, s("only here"));
    EXPECT_EQ(published.size(), 1);
    EXPECT_TRUE(transport.sent.isEmpty());
    EXPECT_TRUE(queued().isEmpty());
}

// The key is decoded only after the row is changed and published, so the exception reaches the
// caller with the local edit already in place. The same key on a reaction raises nothing and gives
// a plain emoji.
TEST_F(MessageActionsTest, AnEditUnderAKeyThatIsNotBase64FailsAfterTheLocalEdit) {
    storeMessage(kM1, QStringLiteral("not base64!"));
    EXPECT_THROW(test::waitFor(actions->updateMessageText(kM1, s("changed"))), FormatException);
    EXPECT_EQ(row(kM1).messageText, s("changed"));
    EXPECT_TRUE(row(kM1).isEdited);
    EXPECT_EQ(published.size(), 1);
    EXPECT_TRUE(transport.sent.isEmpty());
    EXPECT_TRUE(queued().isEmpty());
}

// With no row there is nothing to change, and both actions end without an error. A vote behaves
// differently and is queued even for an unknown message.
TEST_F(MessageActionsTest, ReactionsAndEditsOfAnUnknownMessageDoNothing) {
    test::waitFor(actions->updateReaction(kM1, kRoom, s("👍")));
    test::waitFor(actions->updateMessageText(kM1, s("x")));
    EXPECT_TRUE(transport.sent.isEmpty());
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_TRUE(published.isEmpty());
}

// The single published message comes from the local delete passed into MessageActions. That delete
// is finished before the send is tried, so the deleted text shows even when the request has to
// wait.
TEST_F(MessageActionsTest, ADeleteOfflineShowsTheDeletedTextAtOnceAndQueuesOneDelete) {
    storeMessage(kM1, keyText);
    transport.open = false;
    test::waitFor(actions->sendDeleteRequest(kRoom, kM1));

    EXPECT_EQ(row(kM1).messageText, deletedMessageMarker);
    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(published[0].text, deletedMessageMarker);
    EXPECT_EQ(events, (QStringList{QStringLiteral("delete locally"), QStringLiteral("send")}));
    // A delete needs no data beyond the message and room, so its data column is null.
    EXPECT_EQ(queued(), QStringList{QStringLiteral("delete|m1|<null>")});

    transport.open = true;
    replay();
    EXPECT_EQ(transport.sent, QStringList{QStringLiteral("delete-message|m1|420222")});
    EXPECT_TRUE(queued().isEmpty());
}

// Pin and unpin are separate kinds of queued action, yet they share one slot per message: the
// unpin removes the waiting pin. The flag is not in the data but in the kind, and the replay turns
// "unpin" into the frame with "false".
TEST_F(MessageActionsTest, PinningThenUnpinningOfflineLeavesOneUnpin) {
    storeMessage(kM1);
    transport.open = false;
    act([](MessageActions &a) { return a.togglePin(kM1, kRoom, true); });
    EXPECT_EQ(queued(), QStringList{QStringLiteral("pin|m1|<null>")});
    act([](MessageActions &a) { return a.togglePin(kM1, kRoom, false); });
    EXPECT_EQ(queued(), QStringList{QStringLiteral("unpin|m1|<null>")});

    EXPECT_FALSE(row(kM1).isPinned);
    ASSERT_EQ(published.size(), 2);
    EXPECT_TRUE(published[0].isPinned);
    EXPECT_FALSE(published[1].isPinned);

    transport.open = true;
    replay();
    EXPECT_EQ(transport.sent, QStringList{QStringLiteral("pin-message|false|m1|420222")});
    EXPECT_TRUE(queued().isEmpty());
}

// A waiting unpin left in the queue would be replayed after the newer pin and undo it, so a pin
// that is sent directly must also remove it. The replay here has to send nothing more.
TEST_F(MessageActionsTest, AnOnlinePinDropsTheWaitingUnpinAndIsSentAlone) {
    storeMessage(kM1);
    transport.open = false;
    act([](MessageActions &a) { return a.togglePin(kM1, kRoom, false); });
    transport.open = true;
    act([](MessageActions &a) { return a.togglePin(kM1, kRoom, true); });
    // The offline unpin has put its own entries into events, so only the last two belong to the
    // online pin.
    EXPECT_EQ(events.mid(events.size() - 2), (QStringList{QStringLiteral("send"), QStringLiteral("publish")}));
    replay();
    EXPECT_EQ(transport.sent, QStringList{QStringLiteral("pin-message|true|m1|420222")});
    EXPECT_TRUE(row(kM1).isPinned);
}

TEST_F(MessageActionsTest, AFilePinStaysOnThisDevice) {
    storeMessage(kM1);
    transport.open = false;
    test::waitFor(actions->toggleFilePin(kM1, true));
    EXPECT_TRUE(row(kM1).isFilePinned);
    ASSERT_EQ(published.size(), 1);
    EXPECT_TRUE(published[0].isFilePinned);
    // Attempts are counted even when the transport is closed, so zero shows that no send was tried
    // at all, not just that none got through.
    EXPECT_EQ(transport.attempts, 0);
    EXPECT_TRUE(queued().isEmpty());

    // An unknown id changes no row, so the count stays at the one message published above.
    test::waitFor(actions->toggleFilePin(QStringLiteral("unknown"), true));
    EXPECT_EQ(published.size(), 1);
}

// Builds options A, B and C, each with the other side's vote, and appends the own digits to those
// named in myVotes. With {"B"}, option B has the votes 420222 and 420111, while A and C have just
// 420222.
PollData poll(bool allowsMultiple, const QStringList &myVotes = {}) {
    PollData data;
    data.question = QStringLiteral("Lunch?");
    data.allowsMultiple = allowsMultiple;
    for (const auto *id : {"A", "B", "C"}) {
        const auto option = QString::fromLatin1(id);
        QStringList votes{QStringLiteral("420222")};
        if (myVotes.contains(option)) votes.append(kMyDigits);
        data.options.append(PollOption{option, option, votes});
    }
    return data;
}

// In a single-choice poll a vote for B also takes back the one for A, so the own vote moves. The
// voter is stored as 420111, the digits of "+420 111", while the frame names only the option.
TEST_F(MessageActionsTest, AVoteTogglesTheOwnVoteOnTheStoredPollPublishesAndSends) {
    storeMessage(kM1, keyText, poll(false, {QStringLiteral("A")}));
    test::waitFor(actions->votePoll(kM1, kRoom, QStringLiteral("B")));

    const auto stored = row(kM1);
    EXPECT_EQ(stored.pollData, poll(false, {QStringLiteral("B")})) << "the voter is the own phone's digits";
    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(published[0], MessageMapper::toDomain(stored));
    EXPECT_EQ(transport.sent, QStringList{QStringLiteral("poll-vote|m1|B|420222")});
    EXPECT_TRUE(queued().isEmpty());
}

// m1 has no row and m2 has a row without a poll. In both cases the local step has nothing to
// toggle, but the relay may know the poll, so the vote still has to go out.
TEST_F(MessageActionsTest, AVoteWithoutAStoredPollIsStillQueuedAndReplayed) {
    storeMessage(kM2);
    transport.open = false;
    test::waitFor(actions->votePoll(kM1, kRoom, QStringLiteral("A")));
    test::waitFor(actions->votePoll(kM2, kRoom, QStringLiteral("A")));
    EXPECT_EQ(queued(), (QStringList{QStringLiteral("vote|m1|A"), QStringLiteral("vote|m2|A")}));
    EXPECT_TRUE(published.isEmpty()) << "nothing changed locally";
    EXPECT_EQ(retriesRequested, 2);

    transport.open = true;
    replay();
    EXPECT_EQ(transport.sent,
              (QStringList{QStringLiteral("poll-vote|m1|A|420222"), QStringLiteral("poll-vote|m2|A|420222")}));
    EXPECT_TRUE(queued().isEmpty());
}

// Offline toggles of one poll, replayed once the socket is back, must leave
// the relay where sending each toggle at once would have, and where the
// stored poll shows the user.
struct VoteCase {
    const char *name;
    // Passed to the poll that is stored and to the relay's copy, so both sides follow the same
    // choice rule.
    bool allowsMultiple;
    // When false, m1 is not stored at all, and the queue has to get the votes right without
    // knowing the poll or its choice rule.
    bool pollStored;
    // One letter per option in both strings: here the options the user has voted for at the start,
    // and below the toggles in order, where a letter may repeat.
    const char *before;
    const char *toggles;
};

// gtest finds this by argument lookup and prints the case by name instead of dumping the bytes of
// the struct.
void PrintTo(const VoteCase &testCase, std::ostream *out) { *out << testCase.name; }

// Keeps the queue and transport of MessageActionsTest and adds the parameter, plus helpers to
// build a relay and read the user's votes from its poll.
class VoteToggleTest : public MessageActionsTest, public testing::WithParamInterface<VoteCase> {
protected:
    static QStringList letters(const char *text) {
        QStringList out;
        for (const QChar letter : QString::fromLatin1(text)) out.append(QString(letter));
        return out;
    }
    // A relay holding the poll with the user's votes of `before`.
    static std::unique_ptr<test::RelayDirectory> relayWith(const PollData &data) {
        auto relay = std::make_unique<test::RelayDirectory>();
        relay->rememberPoll(kM1, QStringLiteral("420111_420222"), data.toJson());
        return relay;
    }
    // Collects the options in poll order, not in the order of voting, so two polls reached by
    // different toggles can be compared directly.
    static QStringList myVotes(const test::RelayJson &pollJson) {
        QStringList on;
        for (const auto &option : PollData::fromJson(pollJson).options)
            if (option.votes.contains(kMyDigits)) on.append(option.id);
        return on;
    }
};

// The same toggles go two ways: straight to one relay, and through the closed transport, the queue
// and a replay to a second relay with the same start. With a single choice and no vote, "ABA" puts
// the vote on A, moves it to B and back to A, so both relays must end with A.
TEST_P(VoteToggleTest, ReplayedTogglesEndAtTheRelayWhereSendingEachAtOnceWould) {
    const auto &param = GetParam();
    const auto before = poll(param.allowsMultiple, letters(param.before));
    if (param.pollStored) storeMessage(kM1, keyText, before);
    auto online = relayWith(before);
    std::optional<test::RelayJson> onlineEnd = before.toJson();
    // Each vote returns the poll after it, so the last one kept is the end state.
    for (const auto &option : letters(param.toggles)) onlineEnd = online->vote(kM1, kMyDigits, option);
    ASSERT_TRUE(onlineEnd);

    transport.open = false;
    for (const auto &option : letters(param.toggles))
        act([option](MessageActions &a) { return a.votePoll(kM1, kRoom, option); });
    // The queue may merge toggles, so the exact number of rows is left open, but it must not grow
    // beyond one row per toggle.
    EXPECT_LE(queued().size(), letters(param.toggles).size());
    transport.open = true;
    replay();
    EXPECT_TRUE(queued().isEmpty());

    auto replayed = relayWith(before);
    test::RelayJson replayedEnd = before.toJson();
    // Only the frames actually sent reach the second relay. If merging left none, replayedEnd
    // stays at the starting poll, which is then the right answer only if the toggles cancel out.
    for (const auto &frame : transport.sent) {
        const auto fields = frame.split(QLatin1Char('|'));
        ASSERT_EQ(fields.size(), 4);
        ASSERT_EQ(fields[0], QStringLiteral("poll-vote"));
        auto result = replayed->vote(fields[1], kMyDigits, fields[2]);
        ASSERT_TRUE(result);
        replayedEnd = *result;
    }
    // The end states are compared, not the frames, because fewer frames may lead to the same
    // votes.
    EXPECT_EQ(myVotes(replayedEnd), myVotes(*onlineEnd))
        << "sent " << transport.sent.join(QLatin1Char(' ')).toStdString();
    // Without a stored message row() would throw, and there is no local poll to compare.
    if (param.pollStored) {
        EXPECT_EQ(myVotes(row(kM1).pollData->toJson()), myVotes(*onlineEnd)) << "the stored poll agrees";
    }
}

// In "SingleAwayAndOff" the vote starts on A and goes to B, off, C, A and off again. In
// "MultipleInterleaved" it starts on B, then A joins, B goes and A goes, which leaves none. The
// last function turns the case name into the test name, so names may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Sequences, VoteToggleTest,
    testing::Values(VoteCase{"SingleTwoOptions", false, true, "", "AB"},
                    VoteCase{"SingleSameOptionTwice", false, true, "", "AA"},
                    VoteCase{"SingleSameOptionTwiceFromAnother", false, true, "C", "AA"},
                    VoteCase{"SingleBackToTheFirst", false, true, "", "ABA"},
                    VoteCase{"SingleThreeTimes", false, true, "B", "AAA"},
                    VoteCase{"SingleAwayAndOff", false, true, "A", "BBCAA"},
                    VoteCase{"MultipleSameOptionTwice", true, true, "", "AA"},
                    VoteCase{"MultipleInterleaved", true, true, "B", "ABA"},
                    VoteCase{"MultipleAllOnAndOff", true, true, "", "ABCACB"},
                    VoteCase{"UnknownPollSingleAtRelay", false, false, "", "ABA"},
                    VoteCase{"UnknownPollMultipleAtRelay", true, false, "A", "ABAB"}),
    [](const auto &info) { return std::string(info.param.name); });

// Five rows wait for two kinds of trouble: a frame that fails in the middle and a kind the replay
// does not know. The delete of m3 does not remove the waiting reaction to m3, since they are
// different kinds.
TEST_F(MessageActionsTest, QueuedActionsReplayInTheOrderMadeAndAFailingOneDoesNotStopTheRest) {
    storeMessage(kM1, keyText);
    storeMessage(kM2);
    storeMessage(kM3);
    transport.open = false;
    act([](MessageActions &a) { return a.togglePin(kM2, kRoom, true); });
    act([](MessageActions &a) { return a.updateReaction(kM3, kRoom, s("👍")); });
    act([](MessageActions &a) { return a.updateMessageText(kM1, s("new")); });
    act([](MessageActions &a) { return a.sendDeleteRequest(kRoom, kM3); });
    // A kind this system does not send is dropped by the replay.
    clock->advance(1);
    test::waitFor(database->pendingActionsDao().insertAction(PendingActionEntryCompanion::insert(
        kM2, kRoom, QStringLiteral("file_pin"), clock->nowMs(), std::optional<QString>())));
    ASSERT_EQ(queued().size(), 5);

    // The reaction's frame does not reach the socket.
    transport.attempts = 0;
    // The hook runs after the attempt is counted and before the transport looks at open. Attempt
    // 2, the reaction, therefore finds it closed, and attempt 3 opens it again for the edit and
    // the delete.
    transport.onAttempt = [this] { transport.open = transport.attempts != 2; };
    replay();
    // Of five rows three are sent, one is dropped unsent and the failed reaction stays, which
    // leaves one row for the next replay.
    ASSERT_EQ(transport.sent.size(), 3);
    EXPECT_EQ(transport.sent[0], QStringLiteral("pin-message|true|m2|420222"));
    EXPECT_TRUE(transport.sent[1].startsWith(QStringLiteral("message-edit|true|m1|")));
    EXPECT_EQ(transport.sent[2], QStringLiteral("delete-message|m3|420222"));
    EXPECT_EQ(queued(), QStringList{s("reaction|m3|👍")});

    transport.onAttempt = nullptr;
    transport.open = true;
    replay();
    // Skips the three frames of the first replay. The emoji is plain because m3 was stored without
    // a key.
    EXPECT_EQ(transport.sent.mid(3), QStringList{s("reaction|👍|m3|420222")});
    EXPECT_TRUE(queued().isEmpty());
}

// A status report stored while an action is under way must survive it, and
// the action must survive the report.
TEST_F(MessageActionsTest, AnActionAndAStatusWriteInterleavedKeepBoth) {
    struct Case {
        const char *name;
        // Returns the task instead of waiting for it, so the test can start the status write while
        // the action is still under way.
        std::function<QCoro::Task<void>(MessageActions &)> action;
        std::function<void(const MessageEntry &)> check;
    };
    const Case cases[] = {
        {"reaction", [](MessageActions &a) { return a.updateReaction(kM1, kRoom, s("👍")); },
         [](const MessageEntry &row) { EXPECT_EQ(row.reactions.value(QStringLiteral("me")), s("👍")); }},
        {"edit", [](MessageActions &a) { return a.updateMessageText(kM1, s("edited")); },
         [](const MessageEntry &row) { EXPECT_EQ(row.messageText, s("edited")); }},
        {"vote", [](MessageActions &a) { return a.votePoll(kM1, kRoom, QStringLiteral("A")); },
         [](const MessageEntry &row) { EXPECT_EQ(row.pollData, poll(false, {QStringLiteral("A")})); }},
        {"pin", [](MessageActions &a) { return a.togglePin(kM1, kRoom, true); },
         [](const MessageEntry &row) { EXPECT_TRUE(row.isPinned); }},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // All cases use m1, so each must start from a row that is delivered and has no own
        // reaction, vote or pin.
        test::waitFor(database->messageDao().deleteAllMessages());
        storeMessage(kM1, keyText, poll(false));
        // A QCoro task starts running when it is called and goes on to its first suspension. Both
        // tasks are started before either is waited for, which lets their database work
        // interleave.
        auto action = testCase.action(*actions);
        // The transport's "read-report" handler writing the status meanwhile.
        auto report = database->run([](SqlConnection &connection) {
            // Writes the status column alone. An action that wrote back a whole row it had read
            // earlier would turn "read" into "delivered" again, and the check below would fail.
            return updateRows(connection, QStringLiteral("messages"),
                              {{QStringLiteral("status"), QStringLiteral("read")}}, QStringLiteral("id = ?"), {kM1});
        });
        test::waitFor(std::move(action));
        test::waitFor(std::move(report));
        const auto stored = row(kM1);
        EXPECT_EQ(stored.status, MessageStatus::read);
        testCase.check(stored);
    }
}

} // namespace
} // namespace velorin
