/*
 * Drives a PendingActionQueue against a test database, a recording transport and a clock moved by
 * hand, and checks which frames leave, which rows stay and how often a retry is asked for. Actions
 * enter through the queue's own send calls or as rows written straight into the table, and a
 * replay then has to turn the rows into frames. The transport's open and failing flags decide how
 * each attempt ends, so a test sets them before it acts. Tests that start several coroutines
 * before waiting for the first check how sends, votes, discards and replays interleave over the
 * same rows.
 */
#include "data/repository/pending_action_queue.h"

#include "data/local/daos/pending_actions_dao.h"
#include "data/local/tables/pending_action_table.h"
#include "data/repository/group_request.h"
#include "data/repository/vote_toggle_merge.h"
#include "support/database_fixture.h"
#include "support/fakes/manual_clock.h"
#include "support/fakes/recording_message_transport.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velorin {
namespace {

const QString kRoom = QStringLiteral("420222");
const QString kM1 = QStringLiteral("m1");
const QString kM2 = QStringLiteral("m2");

// Emoji and accented letters take several bytes in UTF-8; read as Latin-1, each byte would become
// a character of its own and no expected frame would match.
QString s(const char *text) { return QString::fromUtf8(text); }

class PendingActionQueueTest : public test::DatabaseTest {
protected:
    void SetUp() override {
        test::DatabaseTest::SetUp();
        database = makeDatabase();
        // The queue is built on the DAO of the database made just above, so the two steps can't
        // change places. The callback only counts: no retry runs by itself here, and a test calls
        // replay() when it wants one.
        queue = std::make_unique<PendingActionQueue>(database->pendingActionsDao(), transport,
                                                     [this] { ++retriesRequested; }, clock);
    }

    // Each action a millisecond after the one before, so the queue's order is
    // the order of the calls. Votes of a poll whose kind is not known.
    QCoro::Task<void> start(QString messageId, QString kind, QString data) {
        // The parameters are taken by value because the coroutine may suspend and outlive the
        // caller's arguments, as it does in the tests that start two tasks before waiting for
        // either.
        clock->advance(1);
        // Votes have an entry point of their own, since sendOrQueue throws for this kind.
        if (kind == QStringLiteral("vote")) {
            co_await queue->sendOrQueueVote(std::move(messageId), kRoom, std::move(data), PollVoting::unknown);
            co_return;
        }
        // Has to come before the moves below: it copies the three strings into the closure, and
        // afterwards they may be empty.
        auto send = sendOperation(messageId, kind, data);
        std::optional<QString> stored = std::move(data);
        co_await queue->sendOrQueue(std::move(messageId), kRoom, std::move(send), std::move(kind), std::move(stored));
    }
    // Runs the action to its end before returning, so successive calls never overlap. An exception
    // from the send comes out here, which the test of a throwing send relies on.
    void act(const QString &messageId, const QString &kind, const QString &data = {}) {
        test::waitFor(start(messageId, kind, data));
    }
    PendingActionQueue::SendOperation sendOperation(QString messageId, QString kind, QString data) {
        // The lambdas copy this pointer and their strings, so they hold nothing of the finished
        // call's stack. The transport itself must outlive them, which it does as a member of the
        // fixture.
        auto *wire = &transport;
        if (kind == QStringLiteral("reaction"))
            return [=] { return wire->sendReaction(data, messageId, kRoom); };
        if (kind == QStringLiteral("edit"))
            return [=] { return wire->sendEditRequest(true, messageId, data, kRoom); };
        // A kind without a branch, such as a pin, ends the test with an exception instead of
        // passing as an action that was merely not sent.
        throw std::invalid_argument("no send operation for this kind in the test");
    }
    // Goes around the queue: no send is tried, no older row is replaced and no retry is asked for.
    // That allows rows the queue's own calls would not leave behind, such as unknown kinds or
    // unreadable data. The clock moves first so that each row gets a later time than the one
    // before.
    void insertRow(const QString &messageId, const QString &kind, const QString &data = {}) {
        clock->advance(1);
        test::waitFor(database->pendingActionsDao().insertAction(
            PendingActionEntryCompanion::insert(messageId, kRoom, kind, clock->nowMs(), std::optional<QString>(data))));
    }
    // The waiting rows as "kind|message|data", oldest first.
    QStringList queued() {
        // A row without data shows as <null>, which keeps it apart from one holding an empty
        // string.
        QStringList rows;
        for (const auto &row : test::waitFor(database->pendingActionsDao().getAllPendingActions()))
            rows.append(row.actionType + QLatin1Char('|') + row.messageId + QLatin1Char('|') +
                        row.actionData.value_or(QStringLiteral("<null>")));
        return rows;
    }
    void replay() { test::waitFor(queue->replayAll()); }

    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>(1'700'000'000'000);
    test::RecordingMessageTransport transport;
    std::unique_ptr<AppDatabase> database;
    // Declared after the transport and the database it works on, so it is destroyed before them.
    std::unique_ptr<PendingActionQueue> queue;
    int retriesRequested = 0;
};

// The transport is used as constructed, which counts as open. A successful send must leave neither
// a row nor a request for a retry, otherwise the same reaction would be sent again later.
TEST_F(PendingActionQueueTest, AnOpenSocketTakesTheActionAtOnceAndNothingWaits) {
    act(kM1, QStringLiteral("reaction"), s("👍"));
    EXPECT_EQ(transport.sent, QStringList{s("reaction|👍|m1|420222")});
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_EQ(retriesRequested, 0);
}

// Every kind the queue replays, stored while the socket is closed and sent
// as its own frame once it is open.
struct ReplayCase {
    // Also becomes the suffix of the test's name, so it may hold only letters, digits and
    // underscores and must be unique among the cases.
    const char *kind;
    // Without a value for the kinds that need nothing but the message id. The test reads it
    // unchecked for reaction, edit and vote, so those cases must supply it.
    std::optional<QString> data;
    const char *frame;
};

class QueuedKindTest : public PendingActionQueueTest, public testing::WithParamInterface<ReplayCase> {};

TEST_P(QueuedKindTest, AClosedSocketStoresTheActionAndTheReplaySendsIt) {
    const auto &param = GetParam();
    const auto kind = QString::fromLatin1(param.kind);
    auto *wire = &transport;
    // The last return serves unpin. A vote never gets here, because it takes the branch with
    // sendOrQueueVote below.
    const PendingActionQueue::SendOperation send = [=] {
        if (kind == QStringLiteral("reaction")) return wire->sendReaction(*param.data, kM1, kRoom);
        if (kind == QStringLiteral("edit")) return wire->sendEditRequest(true, kM1, *param.data, kRoom);
        if (kind == QStringLiteral("delete")) return wire->sendDeleteRequest(kM1, kRoom);
        if (kind == QStringLiteral("pin")) return wire->sendPinRequest(true, kM1, kRoom);
        return wire->sendPinRequest(false, kM1, kRoom);
    };
    transport.open = false;
    if (kind == QStringLiteral("vote"))
        test::waitFor(queue->sendOrQueueVote(kM1, kRoom, *param.data, PollVoting::singleChoice));
    else
        test::waitFor(queue->sendOrQueue(kM1, kRoom, send, kind, param.data));

    const auto rows = test::waitFor(database->pendingActionsDao().getAllPendingActions());
    // Fatal, because the checks that follow index the first row.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].messageId, kM1);
    EXPECT_EQ(rows[0].roomId, kRoom);
    EXPECT_EQ(rows[0].actionType, kind);
    EXPECT_EQ(rows[0].actionData, param.data);
    // The clock stands still in this test, so the stored time must equal the present one exactly.
    EXPECT_EQ(rows[0].createdAt, clock->nowMs());
    EXPECT_EQ(retriesRequested, 1);
    EXPECT_TRUE(transport.sent.isEmpty());

    // The row read above holds only ids, kind, data and time. The frame expected after the replay
    // therefore shows that these are enough to rebuild the send for each kind.
    transport.open = true;
    replay();
    EXPECT_EQ(transport.sent, QStringList{s(param.frame)});
    EXPECT_TRUE(queued().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, QueuedKindTest,
    testing::Values(ReplayCase{"reaction", s("c2VhbGVk"), "reaction|c2VhbGVk|m1|420222"},
                    ReplayCase{"edit", s("c2VhbGVkIHRleHQ="), "message-edit|true|m1|c2VhbGVkIHRleHQ=|420222"},
                    ReplayCase{"delete", std::nullopt, "delete-message|m1|420222"},
                    ReplayCase{"pin", std::nullopt, "pin-message|true|m1|420222"},
                    ReplayCase{"unpin", std::nullopt, "pin-message|false|m1|420222"},
                    ReplayCase{"vote", s("opt-2"), "poll-vote|m1|opt-2|420222"}),
    [](const auto &info) { return std::string(info.param.kind); });

// Rows of these kinds become frames built from their ids and data. For create-group the frame
// carries the name and the members joined by a comma, while the row's own id, r1, does not appear
// in it.
TEST_F(PendingActionQueueTest, MembershipRowsLeaveAsTheirFramesAndAnUnreadableGroupRequestIsDropped) {
    insertRow(s("group_7"), s("leave-group"));
    insertRow(s("420333"), s("contact-delete"));
    insertRow(s("r1"), s("create-group"), s("{\"name\":\"Výlet\",\"members\":[\"420222\",\"420111\"]}"));
    insertRow(s("r2"), s("create-group"), s("{\"name\":\"Výlet\"}"));
    transport.open = false;
    replay();
    EXPECT_TRUE(transport.sent.isEmpty());
    // The r2 row names no members and goes already in this replay, although the socket is closed:
    // no later attempt could make it readable. The other three stay, so 4 rows become 3.
    EXPECT_EQ(queued().size(), 3);

    transport.open = true;
    replay();
    EXPECT_EQ(transport.sent, (QStringList{s("leave-group|group_7"), s("contact-delete|420333"),
                                           s("create-group|Výlet|420222,420111")}));
    EXPECT_TRUE(queued().isEmpty());
}

// Group changes made offline wait and leave once: added members under a
// request of their own, the group's update replaced by a newer one.
TEST_F(PendingActionQueueTest, GroupChangesWaitForTheConnectionAndLeaveAsTheirFrames) {
    auto *wire = &transport;
    transport.open = false;
    const PendingActionQueue::SendOperation add = [wire] { return wire->sendAddGroupMembers(kRoom, {s("420111")}); };
    const QString stored = GroupRequest{{s("420111")}, QString()}.toStored();
    // The false result tells the caller that the action was not sent now but waits in the queue.
    EXPECT_FALSE(
        test::waitFor(queue->sendOrQueue(s("r1"), kRoom, add, PendingActionQueue::kAddGroupMembers, stored)));
    // Both updates pass the room id as their message id and so share message and kind. "New"
    // therefore replaces "Old", and just one of the two frames leaves below.
    for (const char *name : {"Old", "New"}) {
        clock->advance(1);
        const GroupUpdate update{s(name), std::nullopt};
        const PendingActionQueue::SendOperation send = [wire, update] {
            return wire->sendGroupUpdate(kRoom, update.name, update.photoUrl);
        };
        EXPECT_FALSE(test::waitFor(
            queue->sendOrQueue(kRoom, kRoom, send, PendingActionQueue::kGroupUpdate, update.toStored())));
    }
    insertRow(s("r2"), s("group-update"), s("{\"name\":\"Photo\",\"photoUrl\":\"https://server.test/g.jpg\"}"));
    EXPECT_TRUE(transport.sent.isEmpty());

    transport.open = true;
    replay();
    EXPECT_EQ(transport.sent, (QStringList{s("add-group-members|420222|420111"), s("group_update|420222|New|<none>"),
                                           s("group_update|420222|Photo|https://server.test/g.jpg")}));
    EXPECT_TRUE(queued().isEmpty());
}

// Replacing a row does not keep its place. Five actions leave three rows: the first reaction and
// the first edit of m1 go, and their successors join at the end, so the vote on m2, made third, is
// now the oldest.
TEST_F(PendingActionQueueTest, TheLatestActionOfAMessageAndKindWinsAndTheQueueKeepsItsOrder) {
    transport.open = false;
    act(kM1, QStringLiteral("reaction"), s("👍"));
    act(kM1, QStringLiteral("edit"), s("first"));
    act(kM2, QStringLiteral("vote"), s("opt-1"));
    act(kM1, QStringLiteral("reaction"), s("❤️"));
    act(kM1, QStringLiteral("edit"), s("second"));
    EXPECT_EQ(queued(), (QStringList{s("vote|m2|opt-1"), s("reaction|m1|❤️"), s("edit|m1|second")}));
    // Every action asks for a retry, including the two that replaced a waiting row.
    EXPECT_EQ(retriesRequested, 5);

    transport.open = true;
    replay();
    EXPECT_EQ(transport.sent, (QStringList{s("poll-vote|m2|opt-1|420222"), s("reaction|❤️|m1|420222"),
                                           s("message-edit|true|m1|second|420222")}));
    EXPECT_TRUE(queued().isEmpty());

    replay();
    EXPECT_EQ(transport.sent.size(), 3) << "a sent row leaves the queue for good";
}

// Sending directly must also clear the older row of the same message and kind. If it stayed, the
// replay would send the thumb after the heart and the message would end with the outdated
// reaction. Rows of other messages are not touched.
TEST_F(PendingActionQueueTest, AnActionSentAtOnceRemovesTheOlderWaitingOneOfItsMessageAndKind) {
    transport.open = false;
    act(kM1, QStringLiteral("reaction"), s("👍"));
    act(kM2, QStringLiteral("reaction"), s("👍"));
    transport.open = true;
    act(kM1, QStringLiteral("reaction"), s("❤️"));
    EXPECT_EQ(queued(), QStringList{s("reaction|m2|👍")}) << "the other message's reaction still waits";

    replay();
    EXPECT_EQ(transport.sent, (QStringList{s("reaction|❤️|m1|420222"), s("reaction|👍|m2|420222")}))
        << "the replaced reaction must never follow the newer one";
}

// A kind the replay can't send has to leave the table, or it would come back on every replay. It
// must not stop the rows behind it either, hence the reaction queued after it.
TEST_F(PendingActionQueueTest, ARowOfAKindThatIsNotSentIsDroppedWithoutAFrame) {
    insertRow(kM1, QStringLiteral("file_pin"));
    insertRow(kM2, QStringLiteral("reaction"), s("👍"));
    replay();
    EXPECT_EQ(transport.sent, QStringList{s("reaction|👍|m2|420222")});
    EXPECT_TRUE(queued().isEmpty());
}

TEST_F(PendingActionQueueTest, AFailedRowStaysQueuedAndTheRowsAfterItAreStillSent) {
    insertRow(kM1, QStringLiteral("reaction"), s("👍"));
    insertRow(kM2, QStringLiteral("reaction"), s("👎"));
    insertRow(QStringLiteral("m3"), QStringLiteral("edit"), s("x"));
    // Runs at each attempt and sets how that attempt ends. Attempt 1 throws because failing is
    // true, attempt 2 is refused because open is false, and attempt 3 finds both flags good and is
    // sent. The two kinds of failure must both keep their row.
    transport.onAttempt = [this] {
        transport.failing = transport.attempts == 1;
        transport.open = transport.attempts != 2;
    };
    replay();
    EXPECT_EQ(transport.sent, QStringList{s("message-edit|true|m3|x|420222")});
    EXPECT_EQ(queued(), (QStringList{s("reaction|m1|👍"), s("reaction|m2|👎")}));
    EXPECT_EQ(retriesRequested, 0) << "a replay asks for no retry of its own";

    transport.onAttempt = nullptr;
    transport.failing = false;
    transport.open = true;
    replay();
    // The edit left in the first replay and is not repeated. The two rows that failed keep their
    // order between themselves, although the later edit has overtaken them.
    EXPECT_EQ(transport.sent, (QStringList{s("message-edit|true|m3|x|420222"), s("reaction|👍|m1|420222"),
                                           s("reaction|👎|m2|420222")}));
    EXPECT_TRUE(queued().isEmpty());
}

// A refused send stores the action instead of reporting an error.
TEST_F(PendingActionQueueTest, AFailedSendKeepsTheActionAndAsksForARetry) {
    transport.open = false;
    act(kM1, QStringLiteral("edit"), s("first"));
    act(kM1, QStringLiteral("edit"), s("second"));
    EXPECT_EQ(queued(), QStringList{s("edit|m1|second")});
    EXPECT_EQ(retriesRequested, 2);
    // The second edit tries the socket too, although the first still waits: an edit replaces its
    // predecessor and need not queue behind it, unlike a vote.
    EXPECT_EQ(transport.attempts, 2);
}

TEST_F(PendingActionQueueTest, ActionsOfOneMessageAndKindStartedTogetherLeaveOneRowTheLatest) {
    transport.open = false;
    // Both tasks are started before either is waited for. Removing the older row and storing the
    // new one must act as one step, or each call could find nothing to replace and two rows would
    // remain. The order of starting decides which is the latest.
    auto first = start(kM1, QStringLiteral("reaction"), s("👍"));
    auto second = start(kM1, QStringLiteral("reaction"), s("❤️"));
    test::waitFor(std::move(first));
    test::waitFor(std::move(second));
    EXPECT_EQ(queued(), QStringList{s("reaction|m1|❤️")});
}

// A transport that throws differs from one that refuses: here the caller gets the error and no row
// is stored, while a closed socket queues the action. In a replay, by contrast, a throwing row
// stays queued.
TEST_F(PendingActionQueueTest, ASendThatThrowsReachesTheCallerAndQueuesNothing) {
    transport.failing = true;
    EXPECT_THROW(act(kM1, QStringLiteral("reaction"), s("👍")), std::runtime_error);
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_EQ(retriesRequested, 0);
}

TEST_F(PendingActionQueueTest, ReplaysStartedTogetherSendEachRowOnceInOrder) {
    insertRow(kM1, QStringLiteral("vote"), s("opt-1"));
    insertRow(kM1, QStringLiteral("reaction"), s("👍"));
    insertRow(kM2, QStringLiteral("edit"), s("x"));
    // The socket opening starts two replays and the retry worker a third.
    auto first = queue->replayAll();
    auto second = queue->replayAll();
    auto third = queue->replayAll();
    test::waitFor(std::move(first));
    test::waitFor(std::move(second));
    test::waitFor(std::move(third));
    // Three replays that each read the table for themselves could send up to nine frames; exactly
    // three may leave.
    EXPECT_EQ(transport.sent, (QStringList{s("poll-vote|m1|opt-1|420222"), s("reaction|👍|m1|420222"),
                                           s("message-edit|true|m2|x|420222")}));
    EXPECT_TRUE(queued().isEmpty());
}

TEST_F(PendingActionQueueTest, AReplayAskedForDuringAnotherRunsAgainForTheRowsQueuedMeanwhile) {
    insertRow(kM1, QStringLiteral("reaction"), s("👍"));
    auto running = queue->replayAll();
    // Stored after the running replay has read the table.
    clock->advance(1);
    auto late = database->pendingActionsDao().insertAction(
        PendingActionEntryCompanion::insert(kM2, kRoom, QStringLiteral("vote"), clock->nowMs(), s("opt-1")));
    // This request must not simply merge into the replay already running, which may have read the
    // table before the vote was stored. The row would then stay behind with nothing left to send
    // it.
    auto asked = queue->replayAll();
    test::waitFor(std::move(running));
    test::waitFor(std::move(late));
    test::waitFor(std::move(asked));
    EXPECT_EQ(transport.sent, (QStringList{s("reaction|👍|m1|420222"), s("poll-vote|m2|opt-1|420222")}));
    EXPECT_TRUE(queued().isEmpty());
}

TEST_F(PendingActionQueueTest, AnActionDuringAReplayReplacesTheRowTheReplayHoldsAndLeavesAfterTheOthers) {
    insertRow(kM1, QStringLiteral("reaction"), s("👍"));
    insertRow(kM2, QStringLiteral("edit"), s("x"));
    // The replay starts with the thumb at the head of its rows, and the new reaction then takes
    // that row's place. The replay must therefore go by what is still in the table, not by what it
    // read. The heart counts as the newest row and leaves after the edit.
    auto running = queue->replayAll();
    auto reaction = start(kM1, QStringLiteral("reaction"), s("❤️"));
    test::waitFor(std::move(running));
    test::waitFor(std::move(reaction));
    EXPECT_EQ(transport.sent, (QStringList{s("message-edit|true|m2|x|420222"), s("reaction|❤️|m1|420222")}))
        << "the replaced reaction must not leave, the new one exactly once";
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_EQ(retriesRequested, 0);
}

TEST_F(PendingActionQueueTest, APinStateDiscardedDuringAReplayDoesNotLeave) {
    // The edit goes first so that the pin is still waiting its turn when the discard is asked for.
    insertRow(kM2, QStringLiteral("edit"), s("x"));
    insertRow(kM1, QStringLiteral("pin"));
    auto running = queue->replayAll();
    auto discarding = queue->discard(kM1, QStringLiteral("pin"));
    test::waitFor(std::move(running));
    test::waitFor(std::move(discarding));
    EXPECT_EQ(transport.sent, QStringList{s("message-edit|true|m2|x|420222")});
    EXPECT_TRUE(queued().isEmpty());
}

// Votes toggle at the server: a later vote joins the waiting toggles of its
// poll instead of replacing them, and never overtakes them.
TEST_F(PendingActionQueueTest, AVoteWhileTogglesOfItsPollWaitLeavesAfterThem) {
    insertRow(kM1, QStringLiteral("vote"), s("opt-1"));
    insertRow(kM2, QStringLiteral("reaction"), s("👍"));
    // The socket is open, yet the vote may not go straight out. Sent first, opt-2 would be
    // followed by the waiting opt-1, and a single-choice poll would end on the wrong option. The
    // call empties the queue itself, reaction of m2 included, without a replay from the test.
    test::waitFor(queue->sendOrQueueVote(kM1, kRoom, s("opt-2"), PollVoting::singleChoice));
    EXPECT_EQ(transport.sent, (QStringList{s("poll-vote|m1|opt-1|420222"), s("reaction|👍|m2|420222"),
                                           s("poll-vote|m1|opt-2|420222")}));
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_EQ(retriesRequested, 0);
}

TEST_F(PendingActionQueueTest, AVoteDuringAReplayJoinsTheTogglesTheReplayHoldsAndLeavesAfterThem) {
    insertRow(kM1, QStringLiteral("vote"), s("opt-1"));
    insertRow(kM2, QStringLiteral("edit"), s("x"));
    auto running = queue->replayAll();
    clock->advance(1);
    auto vote = queue->sendOrQueueVote(kM1, kRoom, s("opt-2"), PollVoting::singleChoice);
    test::waitFor(std::move(running));
    test::waitFor(std::move(vote));
    // The toggle of opt-1 gives up its place at the head and leaves with the new one behind the
    // edit. What counts is the order within the poll, opt-1 before opt-2.
    EXPECT_EQ(transport.sent, (QStringList{s("message-edit|true|m2|x|420222"), s("poll-vote|m1|opt-1|420222"),
                                           s("poll-vote|m1|opt-2|420222")}))
        << "each toggle leaves once, in the order they were made";
    EXPECT_TRUE(queued().isEmpty());
}

// In a multiple-choice poll a second toggle of an option undoes the first, so neither needs
// sending. The rows go from opt-1 to opt-1, opt-2 and then to opt-2 alone.
TEST_F(PendingActionQueueTest, TwoTogglesOfOneOptionOfAMultipleChoicePollCancelWhileQueued) {
    transport.open = false;
    test::waitFor(queue->sendOrQueueVote(kM1, kRoom, s("opt-1"), PollVoting::multipleChoice));
    clock->advance(1);
    test::waitFor(queue->sendOrQueueVote(kM1, kRoom, s("opt-2"), PollVoting::multipleChoice));
    clock->advance(1);
    test::waitFor(queue->sendOrQueueVote(kM1, kRoom, s("opt-1"), PollVoting::multipleChoice));
    EXPECT_EQ(queued(), QStringList{s("vote|m1|opt-2")});
    // The vote that only cancels a waiting one asks for a retry as well.
    EXPECT_EQ(retriesRequested, 3);

    transport.open = true;
    replay();
    EXPECT_EQ(transport.sent, QStringList{s("poll-vote|m1|opt-2|420222")});
}

TEST_F(PendingActionQueueTest, AVoteHandedToThePathThatReplacesRowsIsRefused) {
    // This send would succeed, so the exception can only come from the refusal of the kind.
    // Replacing by message and kind would lose a toggle, and with it change where the voter ends
    // up.
    const PendingActionQueue::SendOperation send = [] { return true; };
    EXPECT_THROW(test::waitFor(queue->sendOrQueue(kM1, kRoom, send, QStringLiteral("vote"), s("opt-1"))),
                 std::logic_error);
    EXPECT_TRUE(queued().isEmpty());
}

} // namespace
} // namespace velorin
