/*
 * Pins the names, positions and ranks of `MessageStatus` and the order of the `SyncState`
 * enumerators. Names and positions are converted both ways, so a status has to survive the trip
 * through either form. An unknown position gives no status, while an unknown name falls back to
 * `sent`.
 */
#include "models/message_status.h"
#include "models/sync_state.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

TEST(MessageStatus, NamesPositionsAndRanks) {
    // Rank is the position plus one for the first five states, but `failed` stands last at
    // position 5 and ranks 0, below `pending`. The two numbers cannot replace each other.
    const struct {
        MessageStatus status;
        const char *name;
        int position;
        int rank;
    } cases[] = {
        {MessageStatus::pending, "pending", 0, 1}, {MessageStatus::sending, "sending", 1, 2},
        {MessageStatus::sent, "sent", 2, 3},       {MessageStatus::delivered, "delivered", 3, 4},
        {MessageStatus::read, "read", 4, 5},       {MessageStatus::failed, "failed", 5, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.status.name(), QLatin1String(c.name));
        EXPECT_EQ(c.status.toString(), QStringLiteral("MessageStatus.") + QLatin1String(c.name));
        EXPECT_EQ(c.status.position(), c.position) << c.name;
        EXPECT_EQ(c.status.rank(), c.rank) << c.name;
        EXPECT_EQ(MessageStatus::fromName(QLatin1String(c.name)), c.status) << c.name;
        EXPECT_EQ(MessageStatus::fromPosition(c.position), c.status) << c.name;
    }
    // Valid positions run from 0 to 5, so these are the nearest values outside on both sides.
    EXPECT_EQ(MessageStatus::fromPosition(6), std::nullopt);
    EXPECT_EQ(MessageStatus::fromPosition(-1), std::nullopt);
}

TEST(MessageStatus, AnythingButAnExactNameReadsAsSent) {
    for (const char *name : {"SENT", "Read", "", " read", "unknown"})
        EXPECT_EQ(MessageStatus::fromName(QString::fromUtf8(name)), MessageStatus::sent) << name;
}

TEST(SyncState, TwelveStatesInTheirFixedOrder) {
    const char *names[] = {"idle",         "exchangingKeys",  "syncingContacts",    "exchangingIds",
                           "sendingToOther", "waitingForOther", "receivingFromOther", "merging",
                           "awaitingMediaConfirmation", "syncingMedia", "done", "error"};
    // The numbers are cast straight to the enum, so moving or inserting an enumerator breaks the
    // match with the names above.
    for (int position = 0; position < 12; ++position)
        EXPECT_EQ(toString(static_cast<SyncState>(position)), QStringLiteral("SyncState.") + QLatin1String(names[position]));
    EXPECT_EQ(static_cast<int>(SyncState::error), 11);
}

} // namespace
} // namespace velorin
