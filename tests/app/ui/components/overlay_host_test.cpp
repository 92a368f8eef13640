/*
 * Opens every kind of overlay over one root widget and checks their stacking, geometry, dismissal
 * and lifetime. The host keeps its own list of open overlays, while the root's child order tells
 * what is drawn over what; the tests compare the two, since a concealed overlay is in the first
 * but not in view. Dismissing takes an overlay off the list at once and deletes it later, so tests
 * that look at one afterwards use a QPointer or isDismissed. Sizes are worked out from a root of
 * 1000 by 700 pixels, which some tests then shrink.
 */
#include "ui/components/overlay_host.h"

#include "ui/components/overlay.h"
#include "ui/components/overlay_closed.h"
#include "ui/components/dialogs/alert_dialog.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/typography.h"

#include "support/wait_for.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace velorin {
namespace {

using namespace std::chrono_literals;

// The width is only a minimum, so a frame may stretch the content, but the height is fixed. This
// lets the tests predict a keyboard's height from the number they pass.
QWidget *sized(int width, int height) {
    auto *content = new QWidget;
    content->setMinimumSize(width, height);
    content->setFixedHeight(height);
    return content;
}

// Sent straight to the widget given, without looking for the child under the point. A press on the
// overlay at a spot covered by its frame therefore still arrives at the overlay, which has to
// judge by position. If a widget ignores the press, Qt passes it on to the parent with the
// position mapped.
void press(QWidget *widget, QPoint at) {
    QMouseEvent down(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &down);
}

class OverlayHostTest : public ::testing::Test {
protected:
    OverlayHostTest() {
        root.resize(1000, 700);
        page = new QWidget(&root);
        page->setGeometry(root.rect());
        root.show();
    }

    // The root's children from the bottom to the top of the stack.
    QList<QWidget *> stacking() const {
        QList<QWidget *> order;
        for (QObject *child : root.children())
            if (auto *widget = qobject_cast<QWidget *>(child); widget && widget->isVisible()) order.append(widget);
        return order;
    }

    QWidget root;
    QWidget *page;
    // Declared after root, so it is built on a finished root and destroyed before it.
    OverlayHost host{&root};
};

TEST_F(OverlayHostTest, LayersStackInTheirOrderWhateverOrderTheyOpenIn) {
    Overlay *keyboard = host.showKeyboard(sized(1000, 250));
    Overlay *picker = host.showAccentPicker(sized(120, 48), QPoint(500, 500));
    Overlay *snackbar = host.showSnackbar({.text = QStringLiteral("Sent!")});
    Overlay *dialog = host.showDialog(sized(300, 200));
    Overlay *sheet = host.showBottomSheet(sized(300, 200));
    Overlay *drawer = host.openDrawer(sized(200, 200), 400);
    // The opening order was nearly the reverse, so a host that simply put each new overlay on top
    // would fail here.
    EXPECT_EQ(stacking(), (QList<QWidget *>{page, drawer, dialog, sheet, snackbar, picker, keyboard}));
    EXPECT_EQ(host.overlays(), (QList<Overlay *>{drawer, dialog, sheet, snackbar, picker, keyboard}));

    // A page added to the root later still lies under them.
    auto *latePage = new QWidget(&root);
    latePage->show();
    // A new child starts at the top of the stack, so the host has to put the overlays back over
    // it. That may take a turn of the event loop, hence the wait; if it never happens, the
    // expectation below reports it.
    test::processEventsUntil([&] { return stacking().indexOf(latePage) < stacking().indexOf(drawer); });
    EXPECT_LT(stacking().indexOf(latePage), stacking().indexOf(drawer));
}

TEST_F(OverlayHostTest, ConcealedOverlaysStayOpenOutOfViewAllButTheKeyboard) {
    Overlay *viewer = host.showFullWindow(sized(1000, 700));
    Overlay *dialog = host.showDialog(sized(300, 200));
    Overlay *keyboard = host.showKeyboard(sized(1000, 250));
    host.setConcealed(true);
    // Opened while concealed: out of view too.
    Overlay *snackbar = host.showSnackbar({.text = QStringLiteral("Sent!"), .persistent = true});
    EXPECT_EQ(stacking(), (QList<QWidget *>{page, keyboard}));
    // All four are still open, though only the keyboard is in view. The snackbar also takes its
    // place by layer, under the keyboard that was opened before it.
    EXPECT_EQ(host.overlays(), (QList<Overlay *>{viewer, dialog, snackbar, keyboard}));

    host.setConcealed(false);
    EXPECT_EQ(stacking(), (QList<QWidget *>{page, viewer, dialog, snackbar, keyboard}));
}

TEST_F(OverlayHostTest, APressOnTheScrimDismissesButOneInsideTheFrameDoesNot) {
    Overlay *dialog = host.showDialog(sized(300, 200));
    int dismissed = 0;
    QObject::connect(dialog, &Overlay::dismissed, [&] { ++dismissed; });
    const QRect frame = dialog->frame()->geometry();
    // The position is in the dialog's coordinates, as is the frame's geometry, so this point lies
    // inside the frame although the event goes to the dialog itself.
    press(dialog, frame.center());
    EXPECT_EQ(dismissed, 0);
    // A press on a passive child of the frame reaches the overlay as one inside it.
    auto *label = new QLabel(QStringLiteral("Text"), dialog->content());
    label->show();
    press(label, QPoint(1, 1));
    EXPECT_EQ(dismissed, 0);
    // The dialog covers the whole root and its frame is centred, so a point 5 pixels from the
    // corner is on the scrim.
    press(dialog, QPoint(5, 5));
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(host.overlays().isEmpty());
}

TEST_F(OverlayHostTest, BackDismissesTheTopDrawerDialogOrSheetOnly) {
    Overlay *drawer = host.openDrawer(sized(200, 200), 400);
    QPointer<Overlay> dialog = host.showDialog(sized(300, 200));
    Overlay *snackbar = host.showSnackbar({.text = QStringLiteral("Sent!"), .persistent = true});
    Overlay *keyboard = host.showKeyboard(sized(1000, 250));
    // The snackbar and the keyboard lie over the dialog but are passed by. The first call takes
    // the dialog, the second the drawer, and the third finds nothing it may dismiss and returns
    // false.
    EXPECT_TRUE(host.back());
    EXPECT_EQ(host.overlays(), (QList<Overlay *>{drawer, snackbar, keyboard}));
    EXPECT_TRUE(host.back());
    EXPECT_EQ(host.overlays(), (QList<Overlay *>{snackbar, keyboard}));
    EXPECT_FALSE(host.back());
    EXPECT_EQ(host.overlays(), (QList<Overlay *>{snackbar, keyboard}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
}

TEST_F(OverlayHostTest, FramesTakeTheirPlaceAndFollowTheRootsSize) {
    Overlay *dialog = host.showDialog(sized(900, 200));
    Overlay *sheet = host.showBottomSheet(sized(300, 180));
    Overlay *drawer = host.openDrawer(sized(200, 200), 400);
    Overlay *keyboard = host.showKeyboard(sized(400, 250));
    // Asked for near the top right corner, where a picker of 120 by 48 has to be moved inwards to
    // stay whole.
    Overlay *picker = host.showAccentPicker(sized(120, 48), QPoint(990, 30));

    const QRect dialogFrame = dialog->frame()->geometry();
    EXPECT_EQ(dialog->geometry(), root.rect());
    // The content asks for 900 pixels, but the frame stops at 560 even though the root has room
    // for more.
    EXPECT_EQ(dialogFrame.width(), 560);
    EXPECT_EQ(dialogFrame.center().x(), root.rect().center().x());
    EXPECT_EQ(dialogFrame.center().y(), root.rect().center().y());
    EXPECT_EQ(sheet->frame()->geometry().bottom(), root.rect().bottom());
    EXPECT_EQ(sheet->frame()->geometry().width(), 640);
    EXPECT_EQ(drawer->frame()->geometry(), QRect(0, 0, 400, 700));
    // The keyboard takes the root's full width, not the 400 asked for, and sits at the bottom: 700
    // − 250 = 450.
    EXPECT_EQ(keyboard->geometry(), QRect(0, 450, 1000, 250));
    EXPECT_EQ(picker->geometry().right(), root.rect().right());
    EXPECT_EQ(picker->geometry().top(), 0);

    root.resize(500, 400);
    EXPECT_EQ(dialog->geometry(), root.rect());
    // Under 560 now, as the dialog keeps 80 of the 500 pixels free. The sheet below keeps none:
    // its limit of 640 exceeds the root, so it fills the 500.
    EXPECT_EQ(dialog->frame()->geometry().width(), 420);
    EXPECT_EQ(sheet->frame()->geometry().width(), 500);
    EXPECT_EQ(keyboard->geometry(), QRect(0, 150, 500, 250));
    root.resize(300, 400);
    // The drawer asked for 400 pixels and had them while the root was wide enough; a root of 300
    // cuts it to 300.
    EXPECT_EQ(drawer->frame()->geometry(), QRect(0, 0, 300, 400));
}

TEST_F(OverlayHostTest, TheScrimDarkensThePageBy54Percent) {
    page->setStyleSheet(QStringLiteral("background: white"));
    page->setAutoFillBackground(true);
    host.showDialog(sized(300, 200));
    // Grabbing the root paints its children too, so the pixel is the page with the scrim blended
    // over it. The corner lies outside the dialog's frame.
    const QImage shot = root.grab().toImage();
    const QColor corner = shot.pixelColor(5, 5);
    // White under black at 138/255: 255 × (1 − 0.541) ≈ 117.
    EXPECT_NEAR(corner.red(), 117, 2);
    EXPECT_NEAR(corner.green(), 117, 2);
    EXPECT_NEAR(corner.blue(), 117, 2);
}

TEST_F(OverlayHostTest, ASnackbarLeavesAfterItsDurationAndANewOneReplacesIt) {
    // Persistent, so that its leaving can only come from the second snackbar and not from a timer.
    QPointer<Overlay> first = host.showSnackbar({.text = QStringLiteral("One"), .persistent = true});
    QPointer<Overlay> second = host.showSnackbar({.text = QStringLiteral("Two"), .duration = 1ms});
    EXPECT_TRUE(first.isNull() || first->isDismissed());
    EXPECT_EQ(host.overlays(), QList<Overlay *>{second.data()});
    // Dismissal and deletion are separate steps, and the wait may look after either one, so a null
    // pointer counts as gone as well.
    EXPECT_TRUE(test::waitUntil([&] { return second.isNull() || second->isDismissed(); }));
    EXPECT_TRUE(host.overlays().isEmpty());
}

TEST_F(OverlayHostTest, APersistentSnackbarOutlivesItsDuration) {
    QPointer<Overlay> kept =
        host.showSnackbar({.text = QStringLiteral("Sync failed."), .duration = 1ms, .persistent = true});
    bool later = false;
    // Timers fire in the order they fall due: the snackbar's 1 ms would come first.
    QTimer::singleShot(20ms, [&] { later = true; });
    EXPECT_TRUE(test::waitUntil([&] { return later; }));
    // Must stop the test here, since the next line dereferences the pointer.
    ASSERT_FALSE(kept.isNull());
    EXPECT_FALSE(kept->isDismissed());
}

TEST_F(OverlayHostTest, TheSnackbarActionRunsAndDismisses) {
    int ran = 0;
    Overlay *snackbar = host.showSnackbar({.text = QStringLiteral("Sync failed."),
                                           .actionLabel = QStringLiteral("Detail"),
                                           .onAction = [&] { ++ran; },
                                           .persistent = true});
    auto *action = snackbar->findChild<QPushButton *>();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QStringLiteral("Detail"));
    action->click();
    EXPECT_EQ(ran, 1);
    // Read after the click has returned, so dismissing must not delete the snackbar on the spot.
    EXPECT_TRUE(snackbar->isDismissed());
}

TEST_F(OverlayHostTest, ADialogOfWrappedTextShowsWholeWhenTheWindowHasRoom) {
    AppTheme::applyTo(root, AppTheme::buildTheme(Brightness::dark, std::nullopt));
    StateValue<double> fontScale{1.0};
    Typography typography{fontScale};
    auto *dialog = new AlertDialog(QStringLiteral("Delete everything?"), typography);
    dialog->addText(QStringLiteral("This permanently deletes your entire message history. It cannot be undone."),
                    Typography::kBodyMedium, 1.0);
    dialog->addTextButton(QStringLiteral("Cancel"));
    dialog->addFilledButton(QStringLiteral("Delete everything"), 0xFFC62828);
    Overlay *overlay = dialog->showIn(host);
    // Lets the pending layout and show events run, so that the sizes below are settled ones.
    QApplication::processEvents();

    auto *scroll = overlay->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    // The height of wrapped text depends on the width it gets. Measured at a narrower width it
    // would come out too tall, at a wider one too short and need scrolling; this check and the
    // next rule out both, with 350 pixels as the upper bound.
    EXPECT_GE(scroll->viewport()->height(), dialog->height());
    EXPECT_LT(overlay->frame()->height(), root.height() / 2);

    // A window too low for it scrolls the dialog instead.
    root.resize(1000, 150);
    QApplication::processEvents();
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    root.resize(1000, 700);
    QApplication::processEvents();
    // The scroll bar follows the room there is now: having been needed once does not keep it.
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
}

TEST_F(OverlayHostTest, AWaitForAClosedOverlayEndsOnDismissalAndWhenItsHostDestroysIt) {
    Overlay *dismissed = host.showDialog(sized(300, 200));
    // The wait is set up while the overlay is still open and finished only after the dismissal, so
    // it must not miss a signal sent in between.
    auto waitingForDismissal = overlayClosed(dismissed);
    dismissed->dismiss();
    test::waitFor(std::move(waitingForDismissal));

    // An overlay that goes with its root is never dismissed; the wait must
    // end all the same, or whoever waits is stuck for good.
    auto *otherRoot = new QWidget;
    auto *otherHost = new OverlayHost(otherRoot);
    QPointer<Overlay> destroyed = otherHost->showBottomSheet(sized(300, 200));
    auto waiting = overlayClosed(destroyed);
    // Deletes the overlay as a child, without the dismissed signal, so a wait that listened to
    // that signal alone would never end.
    delete otherRoot;
    EXPECT_TRUE(destroyed.isNull());
    test::waitFor(std::move(waiting));
}

} // namespace
} // namespace velorin
