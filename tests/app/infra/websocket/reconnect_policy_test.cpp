/*
 * Checks the wait before each reconnect attempt: it doubles from a base, is held between a minimum
 * and a maximum, and starts over after reset().
 */
#include "infra/websocket/reconnect_policy.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;

namespace velorin {
namespace {

std::vector<long long> nextDelays(ReconnectPolicy &policy, int count) {
    std::vector<long long> delays;
    for (int i = 0; i < count; ++i) delays.push_back(policy.nextDelay().count());
    return delays;
}

TEST(ReconnectPolicy, DoublesFromTheBaseUpToTheMaximum) {
    ReconnectPolicy policy({});
    EXPECT_EQ(nextDelays(policy, 7), (std::vector<long long>{5000, 10000, 20000, 40000, 60000, 60000, 60000}));
}

TEST(ReconnectPolicy, ASuccessfulOpenStartsOverAtTheBase) {
    ReconnectPolicy policy({5ms, 1ms, 60ms});
    nextDelays(policy, 4);
    policy.reset();
    EXPECT_EQ(nextDelays(policy, 2), (std::vector<long long>{5, 10}));
}

TEST(ReconnectPolicy, TheBoundsHoldForAnyBase) {
    ReconnectPolicy small({100ms, 1000ms, 60000ms});
    // Doubling works on the raw base, not on the raised value: 100, 200, 400 and 800 are lifted to
    // 1000, and the fifth delay is 1600.
    EXPECT_EQ(nextDelays(small, 5), (std::vector<long long>{1000, 1000, 1000, 1000, 1600}));
    ReconnectPolicy large({100000ms, 1000ms, 60000ms});
    EXPECT_EQ(large.nextDelay().count(), 60000);
}

TEST(ReconnectPolicy, AttemptsStopCountingAtAThousand) {
    ReconnectPolicy policy({});
    nextDelays(policy, 1500);
    EXPECT_EQ(policy.attempts(), 1000);
    // Doubling a thousand times would overflow 64 bits, yet the delay must stay at the maximum.
    EXPECT_EQ(policy.nextDelay().count(), 60000);
}

} // namespace
} // namespace velorin
