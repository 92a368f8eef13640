#include "ui/auth/lock_gate.h"
#include "ui/auth/lock_gate_view.h"

#include "support/fakes/manual_clock.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <gtest/gtest.h>

namespace velorin {
namespace {

// The gate's pixels with the lock on: a lock screen at the start, the
// content after the unlock, a cover while out of sight, and a fresh lock
// screen at a return after the grace.
class LockGateViewTest : public ::testing::Test {
protected:
    LockGateViewTest() {
        auto *gate = new LockGate([this] { return lockEnabled; }, clock);
        view = std::make_unique<LockGateView>(gate, nullptr, [this]() -> QWidget * {
            ++lockScreensBuilt;
            return new QLabel(QStringLiteral("locked"));
        }, content);
    }

    static void deleteLeftWidgets() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    bool lockEnabled = true;
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>(1'000'000);
    QLabel *content = new QLabel(QStringLiteral("content"));
    int lockScreensBuilt = 0;
    std::unique_ptr<LockGateView> view;
};

TEST_F(LockGateViewTest, CoversWhileAwayAndBuildsAFreshLockScreenForEveryLock) {
    ASSERT_EQ(lockScreensBuilt, 1);
    QPointer first = view->current();
    EXPECT_NE(first.data(), content);

    view->gate().unlocked();
    EXPECT_EQ(view->current(), content);
    // The unlock came from the lock screen's own callback.
    EXPECT_TRUE(first);
    deleteLeftWidgets();
    EXPECT_FALSE(first);

    view->gate().presenceChanged(WindowPresence::outOfSight);
    EXPECT_EQ(view->current()->objectName(), QStringLiteral("lockCover"));
    clock->advance(5000);
    view->gate().presenceChanged(WindowPresence::foreground);
    EXPECT_EQ(lockScreensBuilt, 2);
    EXPECT_NE(view->current(), content);
    EXPECT_NE(view->current()->objectName(), QStringLiteral("lockCover"));
}

// What lies above the view follows it out of view and back.
TEST_F(LockGateViewTest, TellsWhenItHidesTheContentAndWhenItShowsItAgain) {
    QList<bool> told;
    QObject::connect(view.get(), &LockGateView::hidesContentChanged, [&](bool hides) { told.append(hides); });
    EXPECT_TRUE(view->hidesContent());

    view->gate().unlocked();
    view->gate().presenceChanged(WindowPresence::outOfSight);
    clock->advance(5000);
    view->gate().presenceChanged(WindowPresence::foreground);
    EXPECT_EQ(told, (QList<bool>{false, true}));
    EXPECT_TRUE(view->hidesContent());
    view->gate().unlocked();
    EXPECT_EQ(told, (QList<bool>{false, true, false}));
    EXPECT_FALSE(view->hidesContent());
}

TEST_F(LockGateViewTest, WithTheLockOffTheContentStaysInViewWhileAway) {
    lockEnabled = false;
    view->gate().unlocked();
    view->gate().presenceChanged(WindowPresence::outOfSight);
    EXPECT_EQ(view->current(), content);
    view->gate().presenceChanged(WindowPresence::foreground);
    EXPECT_EQ(view->current(), content);
    EXPECT_EQ(lockScreensBuilt, 1);
}

} // namespace
} // namespace velorin
