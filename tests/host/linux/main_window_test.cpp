/*
 * Checks the host's main window: it paints its first frame while hidden and only then shows, it
 * decides from the arguments whether to start in the tray, and its close button either asks or
 * closes. The tests count the window's signals while driving it through show, hide and close, and
 * turn the event loop where the platform answers later.
 */
#include "linux/engine_view.h"
#include "linux/main_window.h"
#include "support/wait_for.h"

#include <QEvent>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

namespace velorin::host {
namespace {

// Counts the exposes of a window that leave it on the screen, as they are
// handled.
class ExposeCounter : public QObject {
public:
    int exposed = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) ++exposed;
        // Only watches: returning false lets the window handle the event after the filter has
        // counted it.
        return false;
    }
};

TEST(MainWindow, StartsHiddenAt1280By720AndShowsAfterTheFirstFrame) {
    MainWindow window;
    EXPECT_EQ(window.geometry(), QRect(10, 10, 1280, 720));
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.engineView()->parentWidget(), &window);

    int shownFrames = 0;
    // Connected before the window is asked to show, so the first signal cannot slip by.
    QObject::connect(&window, &MainWindow::firstShownFramePainted, [&] {
        EXPECT_TRUE(window.isVisible());
        ++shownFrames;
    });
    window.showAfterFirstFrame();
    EXPECT_TRUE(test::processEventsUntil([&] { return window.isVisible(); }));
    EXPECT_TRUE(window.engineView()->hasPaintedFirstFrame());

    // The frame drawn while hidden does not count as shown; the first one on
    // screen does, once.
    EXPECT_TRUE(test::processEventsUntil([&] { return shownFrames > 0; }));
    ExposeCounter exposes;
    window.windowHandle()->installEventFilter(&exposes);
    // Hiding and showing again, with a forced repaint, makes a second expose and a second frame,
    // either of which could wrongly announce the first one again.
    window.hide();
    window.show();
    window.engineView()->repaint();
    ASSERT_TRUE(test::waitUntil([&] { return exposes.exposed > 0; }));
    // What the expose set off runs on a turn of the loop queued before this one.
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(test::waitUntil([&] { return turned; }));
    EXPECT_EQ(shownFrames, 1);
}

// The argument and a tray are both needed, and the first list entry is skipped as the program's
// path.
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
    // close() returns false when the window refuses the close event, so the window stays and only
    // the request is announced.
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
