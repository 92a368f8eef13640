/*
 * Checks `PendingDelivery`, which gathers pairs of peer and message until `consumeAll` hands them
 * over and leaves the collection empty. Pairs come out in the order they were first added, without
 * repeats. A pair that could not be sent may be added again after it was consumed.
 */
#include "models/pending_delivery.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

using Ack = PendingDelivery::Ack;

class PendingDeliveryTest : public ::testing::Test {
protected:
    // Each test gets a fixture of its own, so no pair carries over from one test to the next.
    PendingDelivery pending;
};

TEST_F(PendingDeliveryTest, KeepsEachPairOnceInTheOrderFirstAdded) {
    EXPECT_FALSE(pending.isNotEmpty());
    pending.add(QStringLiteral("420"), QStringLiteral("m1"));
    // The same two texts swapped round are another pair, so both are kept; only the exact repeat
    // below is dropped.
    pending.add(QStringLiteral("m1"), QStringLiteral("420"));
    pending.add(QStringLiteral("group_1"), QStringLiteral("m2"));
    pending.add(QStringLiteral("420"), QStringLiteral("m1"));
    EXPECT_TRUE(pending.isNotEmpty());
    EXPECT_EQ(pending.consumeAll(), (QList<Ack>{{QStringLiteral("420"), QStringLiteral("m1")},
                                                {QStringLiteral("m1"), QStringLiteral("420")},
                                                {QStringLiteral("group_1"), QStringLiteral("m2")}}));
    EXPECT_FALSE(pending.isNotEmpty());
    EXPECT_TRUE(pending.consumeAll().isEmpty());
}

TEST_F(PendingDeliveryTest, APairAddedDuringAFlushWaitsForTheNextOne) {
    pending.add(QStringLiteral("420"), QStringLiteral("m1"));
    const auto flushing = pending.consumeAll();
    // The flush fails to send its pair again and a new one arrives meanwhile.
    pending.add(QStringLiteral("421"), QStringLiteral("m2"));
    // The failed pair goes in behind the one that arrived meanwhile, so the next flush yields
    // "421" before "420".
    for (const auto &[peer, message] : flushing) pending.add(peer, message);
    EXPECT_EQ(flushing, (QList<Ack>{{QStringLiteral("420"), QStringLiteral("m1")}}));
    EXPECT_EQ(pending.consumeAll(), (QList<Ack>{{QStringLiteral("421"), QStringLiteral("m2")},
                                                {QStringLiteral("420"), QStringLiteral("m1")}}));
    // A pair consumed once may be kept again.
    pending.add(QStringLiteral("420"), QStringLiteral("m1"));
    EXPECT_TRUE(pending.isNotEmpty());
}

} // namespace
} // namespace velorin
