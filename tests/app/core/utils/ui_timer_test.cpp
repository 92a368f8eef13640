#include "core/utils/ui_timer.h"

#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace velorin {
namespace {

// A timer that ends what owns it from its own callback (a link attempt that
// expires and is replaced): the callback runs on to its end with what it
// captured, and the timer fires no more.
TEST(QtTimerSource, ATimerMayBeDestroyedByItsOwnCallback) {
    std::unique_ptr<UiTimer> timer;
    auto fired = std::make_shared<int>(0);
    timer = qtTimerSource()([&timer, fired] {
        timer.reset();
        ++*fired;
    });
    timer->start(1ms, true);
    ASSERT_TRUE(test::waitUntil([&] { return *fired > 0; }));
    EXPECT_FALSE(timer);
    // A timer started later, at the same interval, falls due after the
    // first would have fired again.
    auto again = std::make_shared<int>(0);
    auto next = qtTimerSource()([again] { ++*again; });
    next->start(1ms, false);
    ASSERT_TRUE(test::waitUntil([&] { return *again > 0; }));
    EXPECT_EQ(*fired, 1) << "the destroyed timer fired again";
}

} // namespace
} // namespace velorin
