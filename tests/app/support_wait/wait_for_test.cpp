#include "core/utils/async_event.h"
#include "support/wait_for.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;

namespace velorin {
namespace {

QCoro::Task<int> valueAfter(std::shared_ptr<AsyncEvent> gate, int value) {
    co_await gate->wait();
    co_return value;
}

QCoro::Task<int> failingAfter(std::shared_ptr<AsyncEvent> gate) {
    co_await gate->wait();
    throw std::logic_error("refused");
}

QCoro::Task<void> openGate(std::shared_ptr<AsyncEvent> gate) {
    gate->set();
    co_return;
}

// Ends the abandoned task from inside the wait for this one, then answers a
// few milliseconds later.
QCoro::Task<int> releaseDuringTheWait(std::shared_ptr<AsyncEvent> abandoned) {
    co_await QCoro::sleepFor(1ms);
    abandoned->set();
    co_await QCoro::sleepFor(5ms);
    co_return 5;
}

// Waits for a task that never ends within `limit`; answers whether the wait
// threw its own failure.
bool waitedInVain(std::shared_ptr<AsyncEvent> gate, std::chrono::milliseconds limit) {
    try {
        test::waitFor(valueAfter(std::move(gate), 1), limit);
    } catch (const test::WaitTimedOut &) {
        return true;
    }
    return false;
}

TEST(WaitFor, GivesTheResultOrRethrowsTheFailure) {
    auto gate = std::make_shared<AsyncEvent>();
    gate->set();
    EXPECT_EQ(test::waitFor(valueAfter(gate, 7)), 7);
    EXPECT_THROW(test::waitFor(failingAfter(gate)), std::logic_error);
    auto closed = std::make_shared<AsyncEvent>();
    test::waitFor(openGate(closed));
    EXPECT_TRUE(closed->isSet());
}

TEST(WaitFor, ATaskThatNeverEndsFailsTheTestNamingTheLimit) {
    EXPECT_EQ(test::kWaitForLimit, 30s);
    auto gate = std::make_shared<AsyncEvent>();
    bool threw = false;
    EXPECT_NONFATAL_FAILURE(threw = waitedInVain(gate, 20ms), "the task did not finish within 20 ms");
    EXPECT_TRUE(threw);
}

TEST(WaitFor, ATaskThatEndsAfterItsWaitGaveUpWakesNothing) {
    auto abandoned = std::make_shared<AsyncEvent>();
    EXPECT_NONFATAL_FAILURE(waitedInVain(abandoned, 10ms), "within 10 ms");
    // The abandoned task ends inside a later wait; that wait goes on until
    // its own task ends.
    EXPECT_EQ(test::waitFor(releaseDuringTheWait(abandoned)), 5);
}

} // namespace
} // namespace velorin
