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

} // namespace
} // namespace velorin
