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

TEST(MainWindow, OnlyTheAutostartArgumentWithATrayStartsHidden) {
    const QString program = QStringLiteral("/opt/Velorin app/velorin");
    const QString tray = QStringLiteral("--start-in-tray");
    EXPECT_TRUE(MainWindow::startsInTray({program, tray}, true));
    EXPECT_FALSE(MainWindow::startsInTray({program, tray}, false)) << "nothing would bring the window";
    EXPECT_FALSE(MainWindow::startsInTray({program}, true));
    EXPECT_FALSE(MainWindow::startsInTray({tray}, true)) << "the program's own path is no argument";
}

TEST(MainWindow, WithPreventCloseTheCloseButtonOnlyAsksAndWithoutItTheWindowClosesForGood) {
    MainWindow window;
    window.show();
    int asked = 0;
    int closed = 0;
    QObject::connect(&window, &MainWindow::closeRequested, [&] { ++asked; });
    QObject::connect(&window, &MainWindow::closed, [&] { ++closed; });

    window.setPreventClose(true);
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(closed, 0);

    window.setPreventClose(false);
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(closed, 1);
}

} // namespace
} // namespace velorin::host
