/*
 * Checks who decides when the main window ends. With closing prevented, a close request calls the
 * control's listener and leaves the window up, while destroy() gets past that and makes the window
 * emit closed.
 */
#include "linux/main_window.h"
#include "plugins/window_control/main_window_control.h"

#include <gtest/gtest.h>

#include <memory>

namespace velorin::host {
namespace {

TEST(MainWindowControl, CloseAsksTheListenerHideAndShowToggleAndDestroyEndsTheWindow) {
    MainWindow window;
    window.show();
    auto control = std::make_unique<MainWindowControl>(&window);
    int asked = 0;
    int ended = 0;
    control->setCloseListener([&] { ++asked; });
    QObject::connect(&window, &MainWindow::closed, [&] { ++ended; });

    control->setPreventClose(true);
    window.close();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(window.isVisible());

    control->hide();
    EXPECT_FALSE(window.isVisible());
    control->show();
    EXPECT_TRUE(window.isVisible());

    // Closing is still prevented at this point, so destroy() must end the window without asking:
    // asked stays at 1, from the close() above.
    control->destroy();
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(asked, 1);
}

TEST(MainWindowControl, AListenerThatDestroysTheWindowOnItsCloseRequestEndsIt) {
    MainWindow window;
    window.show();
    MainWindowControl control(&window);
    int ended = 0;
    QObject::connect(&window, &MainWindow::closed, [&] { ++ended; });
    control.setPreventClose(true);
    // The listener runs inside close(), so destroy() re-enters the window during its own close
    // request. closed must still come exactly once.
    control.setCloseListener([&] { control.destroy(); });
    EXPECT_TRUE(window.close());
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(window.isVisible());
}

TEST(MainWindowControl, AListenerSetOnAControlThatIsGoneIsNotCalledThroughIt) {
    MainWindow window;
    window.show();
    int asked = 0;
    {
        MainWindowControl control(&window);
        control.setPreventClose(true);
        control.setCloseListener([&] { ++asked; });
        control.setCloseListener({});
    }
    // The prevention outlives the control: the window stays up although no listener is left to
    // ask.
    window.close();
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(window.isVisible());
}

} // namespace
} // namespace velorin::host
