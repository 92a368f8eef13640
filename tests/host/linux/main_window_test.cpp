#include "linux/engine_view.h"
#include "linux/main_window.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

namespace velorin::host {
namespace {

TEST(MainWindow, StartsHiddenAt1280By720AndShowsAfterTheFirstFrame) {
    MainWindow window;
    EXPECT_EQ(window.geometry(), QRect(10, 10, 1280, 720));
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.engineView()->parentWidget(), &window);

    window.showAfterFirstFrame();
    EXPECT_TRUE(test::processEventsUntil([&] { return window.isVisible(); }));
    EXPECT_TRUE(window.engineView()->hasPaintedFirstFrame());
}

} // namespace
} // namespace velorin::host
