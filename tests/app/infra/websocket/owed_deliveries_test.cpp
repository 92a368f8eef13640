#include "infra/websocket/owed_deliveries.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

QString idOf(int n) {
    return QStringLiteral("m-%1").arg(n);
}

QString senderOf(int n) {
    return QStringLiteral("420%1").arg(n);
}

// A peer sending new ids while every store fails: the debt stops at its
// bound, the newest ids stay owed to their senders and the oldest go.
TEST(OwedDeliveries, AFloodOfFailedStoresStopsAtTheBoundAndKeepsTheNewest) {
    OwedDeliveries owed;
    const int sent = 5000;
    for (int n = 0; n < sent; ++n) owed.owe(idOf(n), senderOf(n));
    EXPECT_EQ(owed.size(), 2000);
    EXPECT_EQ(owed.settle(idOf(0)), std::nullopt);
    EXPECT_EQ(owed.settle(idOf(sent - 2000 - 1)), std::nullopt);
    EXPECT_EQ(owed.settle(idOf(sent - 2000)), senderOf(sent - 2000));
    EXPECT_EQ(owed.settle(idOf(sent - 1)), senderOf(sent - 1));
    // Settled once: the message stored again owes nothing more.
    EXPECT_EQ(owed.settle(idOf(sent - 1)), std::nullopt);
    EXPECT_EQ(owed.size(), 2000 - 2);

    // Room freed by a settled id is taken before anything older goes.
    owed.owe(QStringLiteral("late-1"), QStringLiteral("420a"));
    owed.owe(QStringLiteral("late-2"), QStringLiteral("420b"));
    EXPECT_EQ(owed.size(), 2000);
    EXPECT_EQ(owed.settle(idOf(sent - 2000 + 1)), senderOf(sent - 2000 + 1));
}

TEST(OwedDeliveries, AnIdOwedAgainKeepsOnePlaceAndTheLastSender) {
    OwedDeliveries owed;
    owed.owe(QStringLiteral("m-1"), QStringLiteral("420a"));
    owed.owe(QStringLiteral("m-1"), QStringLiteral("420b"));
    EXPECT_EQ(owed.size(), 1);
    EXPECT_EQ(owed.settle(QStringLiteral("m-1")), QStringLiteral("420b"));
    EXPECT_EQ(owed.size(), 0);
}

// No real message id comes near the length bound; a longer one is never kept.
TEST(OwedDeliveries, AnIdLongerThanAnyRealOneIsNotOwed) {
    OwedDeliveries owed;
    const QString longest(256, QLatin1Char('i'));
    const QString tooLong(257, QLatin1Char('i'));
    owed.owe(tooLong, QStringLiteral("420a"));
    owed.owe(longest, QStringLiteral("420b"));
    EXPECT_EQ(owed.settle(tooLong), std::nullopt);
    EXPECT_EQ(owed.settle(longest), QStringLiteral("420b"));
}

// A sender is a phone number: one longer than any real one is never kept, so
// a peer sending megabytes of sender while every store fails leaves no debt.
TEST(OwedDeliveries, ASenderLongerThanAnyRealOneIsNotOwed) {
    OwedDeliveries owed;
    const QString longest(64, QLatin1Char('4'));
    owed.owe(QStringLiteral("m-longest"), longest);
    owed.owe(QStringLiteral("m-too-long"), longest + QLatin1Char('4'));
    EXPECT_EQ(owed.settle(QStringLiteral("m-too-long")), std::nullopt);
    EXPECT_EQ(owed.settle(QStringLiteral("m-longest")), longest);

    // 300 frames, each with a sender of 1 MiB (as UTF-8).
    for (int n = 0; n < 300; ++n) owed.owe(idOf(n), QString(1024 * 1024, QLatin1Char('4')));
    EXPECT_EQ(owed.size(), 0);
    // Owed again with a sender too long, an id keeps the sender it had.
    owed.owe(QStringLiteral("m-1"), QStringLiteral("420a"));
    owed.owe(QStringLiteral("m-1"), QString(65, QLatin1Char('4')));
    EXPECT_EQ(owed.settle(QStringLiteral("m-1")), QStringLiteral("420a"));
}

// A settled id leaves the age order with its debt: eviction never picks it,
// so the count never passes the bound, and the oldest id still owed goes.
TEST(OwedDeliveries, ASettledIdIsNeverTheOneEvicted) {
    OwedDeliveries owed;
    for (int n = 0; n < 2000; ++n) owed.owe(idOf(n), senderOf(n));
    // The oldest of all, settled.
    EXPECT_EQ(owed.settle(idOf(0)), senderOf(0));
    owed.owe(idOf(2000), senderOf(2000));
    EXPECT_EQ(owed.size(), 2000);
    // Full again: a new id evicts the oldest still owed.
    owed.owe(idOf(2001), senderOf(2001));
    EXPECT_EQ(owed.size(), 2000);
    EXPECT_EQ(owed.settle(idOf(1)), std::nullopt);
    EXPECT_EQ(owed.settle(idOf(2)), senderOf(2));
    EXPECT_EQ(owed.settle(idOf(2001)), senderOf(2001));

    // Settling and owing in turn, round after round, never takes the count past the bound.
    for (int n = 2002; n < 12000; ++n) {
        owed.settle(idOf(n - 1000));
        owed.owe(idOf(n), senderOf(n));
        owed.owe(idOf(n) + QStringLiteral("-b"), senderOf(n));
        ASSERT_LE(owed.size(), 2000) << "after round " << n;
    }
}

} // namespace
} // namespace velorin
