/*
 * Checks how the status of a stored message moves as reports come in, and who is told about it.
 * The table of cases feeds one row a series of reports and compares the final status and the
 * number of events. The other tests cover a report for an unknown id, the status shown in the chat
 * list, and a report after dispose. Rows are put straight into the store, which announces nothing,
 * so the events come from updateMessageStatus alone.
 */
#include "message_repository_fixture.h"

namespace velorin {
namespace {

using test::kMe;
using test::kPartner;

// The status of one own message after reports arrive in some order: a report
// only ever raises it; pending (a retry) and failed always hold.
struct LadderCase {
    const char *name;
    MessageStatus stored;
    std::vector<MessageStatus> reports;
    MessageStatus expected;
    // How many of the reports changed the row, each announced once.
    int announced;

    friend void PrintTo(const LadderCase &ladder, std::ostream *out) { *out << ladder.name; }
};

using StatusTest = test::MessageRepositoryTest;

class StatusLadderTest : public test::MessageRepositoryTest, public testing::WithParamInterface<LadderCase> {};

TEST_P(StatusLadderTest, OnlyAHigherRankMovesTheStatus) {
    const auto &param = GetParam();
    storeRow(message(QStringLiteral("m"), kPartner, kMe, QStringLiteral("hi"), param.stored));
    // Each report is waited for before the next one starts, so the row meets them in the order
    // listed.
    for (const auto status : param.reports)
        test::waitFor(repository->updateMessageStatus(QStringLiteral("m"), status));
    EXPECT_EQ(statusOf(QStringLiteral("m")), param.expected);
    EXPECT_EQ(events.size(), param.announced);
    if (!events.isEmpty()) {
        EXPECT_EQ(events.last().status, param.expected);
    }
}

// The ranks rise from pending over sent and delivered to read. In ReadReportThenAck the read
// report lifts the row and is announced; the sent report then ranks lower and is dropped, which
// leaves read and 1 event. Failed does not block a delivery report. Pending is applied without
// comparing ranks, so PendingTwice counts 1 event though the status stays the same.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusLadderTest,
    testing::Values(
        LadderCase{"AllTheWayUp", MessageStatus::pending,
                   {MessageStatus::sent, MessageStatus::delivered, MessageStatus::read}, MessageStatus::read, 3},
        LadderCase{"ReadReportThenAck", MessageStatus::pending, {MessageStatus::read, MessageStatus::sent},
                   MessageStatus::read, 1},
        LadderCase{"AckForADeliveredMessage", MessageStatus::delivered, {MessageStatus::sent},
                   MessageStatus::delivered, 0},
        LadderCase{"TheSameReportTwice", MessageStatus::sent, {MessageStatus::delivered, MessageStatus::delivered},
                   MessageStatus::delivered, 1},
        LadderCase{"DeliveryReportOnAFailedMessage", MessageStatus::failed, {MessageStatus::delivered},
                   MessageStatus::delivered, 1},
        LadderCase{"RetryOfADeliveredMessage", MessageStatus::delivered, {MessageStatus::pending},
                   MessageStatus::pending, 1},
        LadderCase{"FailedOverRead", MessageStatus::read, {MessageStatus::failed}, MessageStatus::failed, 1},
        LadderCase{"PendingTwice", MessageStatus::pending, {MessageStatus::pending}, MessageStatus::pending, 1}),
    [](const testing::TestParamInfo<LadderCase> &info) { return info.param.name; });

TEST_F(StatusTest, AReportForAnUnknownMessageChangesNothing) {
    test::waitFor(repository->updateMessageStatus(QStringLiteral("nobody"), MessageStatus::sent));
    EXPECT_FALSE(stored(QStringLiteral("nobody")).has_value());
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(StatusTest, TheChatListShowsTheStatusOfTheChatsLastMessageOnly) {
    addContact(kPartner);
    storeRow(message(QStringLiteral("older"), kPartner, kMe, QStringLiteral("first"), MessageStatus::pending));
    // The sender has a plus sign here, so the chat counts as last written by the user only if
    // numbers are compared by their digits.
    storeRow(message(QStringLiteral("newer"), kPartner, QStringLiteral("+") + kMe, QStringLiteral("second"),
                     MessageStatus::pending));
    test::waitFor(contacts->recordLastMessage(kPartner, QStringLiteral("second"), clock->now(), MessageStatus::pending,
                                              true));

    // This report raises the older message's own row, but the chat list shows the newer one and
    // has to stay at pending.
    test::waitFor(repository->updateMessageStatus(QStringLiteral("older"), MessageStatus::read));
    EXPECT_EQ(contact(kPartner)->lastMessageStatus, MessageStatus::pending);

    test::waitFor(repository->updateMessageStatus(QStringLiteral("newer"), MessageStatus::delivered));
    // The chat list may catch up only after the update has returned, so it is polled.
    ASSERT_TRUE(test::waitUntil([&] { return contact(kPartner)->lastMessageStatus == MessageStatus::delivered; }));
    const auto chat = *contact(kPartner);
    EXPECT_EQ(chat.lastMessage, QStringLiteral("second"));
    EXPECT_TRUE(chat.isLastMessageMine) << "the sender's digits are mine";
}

TEST_F(StatusTest, AfterDisposeNothingIsAnnouncedAndTheWorkStillHappens) {
    storeRow(message(QStringLiteral("m"), kPartner, kMe, QStringLiteral("hi"), MessageStatus::pending));
    // Disposing ends the announcements, not the writes: the report that follows still has to reach
    // the row.
    repository->dispose();
    test::waitFor(repository->updateMessageStatus(QStringLiteral("m"), MessageStatus::sent));
    EXPECT_EQ(statusOf(QStringLiteral("m")), MessageStatus::sent);
    EXPECT_TRUE(events.isEmpty());
}

} // namespace
} // namespace velorin
