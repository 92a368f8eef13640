/*
 * Tests the app lock piece by piece: the gate that picks content, cover or lock screen, the
 * unlocker that runs one verification at a time, the lock screen built on it, the limit on wrong
 * passwords and the watcher that reports whether a window is in sight. Graces and waits follow a
 * manual clock, so they are stepped through rather than waited for. A fake verifier can refuse, be
 * unavailable or hold an attempt open until released, and the tests using it run the event loop
 * until the expected state is there.
 */
#include "ui/auth/lock_gate.h"
#include "ui/auth/lock_screen.h"
#include "ui/auth/unlocker.h"
#include "ui/auth/window_presence_watcher.h"
#include "ui/auth/wrong_password_limit.h"

#include "support/fakes/fake_user_verifier.h"
#include "support/fakes/fixed_locale.h"
#include "support/fakes/manual_clock.h"
#include "support/screenshot.h"
#include "support/wait_for.h"
#include "ui/theme/typography.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <vector>

namespace velorin {
namespace {

using View = LockGate::View;
using P = WindowPresence;

class LockGateTest : public ::testing::Test {
protected:
    // The gate asks for the setting through a function that reads lockOn, so a test can turn the
    // lock on or off after the gate is built and the gate sees it.
    std::unique_ptr<LockGate> makeGate() {
        return std::make_unique<LockGate>([this] { return lockOn; }, clock);
    }

    bool lockOn = true;
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>(1'000'000);
};

TEST_F(LockGateTest, StartsAtTheLockScreenOnlyWhenTheLockIsOn) {
    EXPECT_EQ(makeGate()->view(), View::lockScreen);
    lockOn = false;
    EXPECT_EQ(makeGate()->view(), View::content);
}

// One absence after an unlock: when the window leaves, how, and when it
// comes back, counted from the unlock.
struct AbsenceCase {
    const char *name;
    P leftAs;
    qint64 leaveAfterMs;
    qint64 returnAfterMs;
    View whileAway;
    View onReturn;
};

// GoogleTest finds this by the argument's type and uses it to print a parameter; otherwise it
// would fall back to dumping the bytes of the struct.
void PrintTo(const AbsenceCase &c, std::ostream *os) {
    *os << c.name;
}

class LockGateAbsence : public LockGateTest, public ::testing::WithParamInterface<AbsenceCase> {};

// The grace runs from the unlock, not from the moment the window leaves. Leaving at 4,900 ms and
// returning at 5,000 locks although the absence lasted 100 ms, while leaving at 500 and returning
// at 1,000 stays open. A return at exactly 2,000 ms already locks. So does a return that the clock
// puts before the unlock, which means that setting the clock back does not stretch the grace.
TEST_P(LockGateAbsence, ReturnWithinTheGraceOfTheUnlockStaysOpenLaterLocks) {
    const auto &c = GetParam();
    auto gate = makeGate();
    gate->unlocked();
    ASSERT_EQ(gate->view(), View::content);
    clock->advance(c.leaveAfterMs);
    gate->presenceChanged(c.leftAs);
    EXPECT_EQ(gate->view(), c.whileAway);
    // Both times count from the unlock, so the clock moves by their difference: 5,000 - 4,900 =
    // 100 ms, or -60,000 - 100 = -60,100 ms for the clock set back.
    clock->advance(c.returnAfterMs - c.leaveAfterMs);
    gate->presenceChanged(P::foreground);
    EXPECT_EQ(gate->view(), c.onReturn);
}

// A window behind another one keeps its content in view, yet locks on return by the same rule as a
// covered one. The names become part of the test names, so they must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    LockGate, LockGateAbsence,
    ::testing::Values(AbsenceCase{"HiddenBackAfterOneSecond", P::outOfSight, 500, 1000, View::cover, View::content},
                      AbsenceCase{"BehindAnotherWindowBackAfterOneSecond", P::background, 500, 1000, View::content,
                                  View::content},
                      AbsenceCase{"ShortAbsenceFiveSecondsAfterUnlock", P::outOfSight, 4900, 5000, View::cover,
                                  View::lockScreen},
                      AbsenceCase{"BehindAnotherWindowFiveSeconds", P::background, 100, 5000, View::content,
                                  View::lockScreen},
                      AbsenceCase{"BackExactlyAtTheGrace", P::outOfSight, 100, 2000, View::cover, View::lockScreen},
                      AbsenceCase{"ClockSetBack", P::outOfSight, 100, -60000, View::cover, View::lockScreen}),
    [](const auto &info) { return std::string(info.param.name); });

// Being visible again is enough for a decision, even without the foreground; otherwise the cover
// would stay on a window the user can see. The first return comes 1,000 ms after the unlock and
// opens. The second comes 6,000 ms after it and locks.
TEST_F(LockGateTest, ACoveredWindowSeenAgainBehindAnotherOneOpensOrLocksAtOnce) {
    auto gate = makeGate();
    gate->unlocked();
    gate->presenceChanged(P::outOfSight);
    clock->advance(1000);
    gate->presenceChanged(P::background);
    EXPECT_EQ(gate->view(), View::content) << "shown again within the grace";
    gate->presenceChanged(P::outOfSight);
    clock->advance(5000);
    gate->presenceChanged(P::background);
    EXPECT_EQ(gate->view(), View::lockScreen) << "shown again after the grace";
}

TEST_F(LockGateTest, WithTheLockOffNothingIsCoveredOrLocked) {
    lockOn = false;
    auto gate = makeGate();
    gate->presenceChanged(P::outOfSight);
    EXPECT_EQ(gate->view(), View::content);
    clock->advance(60'000);
    gate->presenceChanged(P::foreground);
    EXPECT_EQ(gate->view(), View::content);
}

// The setting is read again at the return. If the value from the time of covering still held, 60
// seconds would be past the grace and end at the lock screen.
TEST_F(LockGateTest, TurningTheLockOffWhileCoveredUncoversOnReturn) {
    auto gate = makeGate();
    gate->unlocked();
    gate->presenceChanged(P::outOfSight);
    lockOn = false;
    clock->advance(60'000);
    gate->presenceChanged(P::foreground);
    EXPECT_EQ(gate->view(), View::content);
}

// The grace comes from an unlock. With none so far, even 500 ms away locks, where the same absence
// right after an unlock would end at the content.
TEST_F(LockGateTest, ALockTurnedOnInThisRunHasNoGraceAtTheFirstReturn) {
    lockOn = false;
    auto gate = makeGate();
    lockOn = true;
    gate->presenceChanged(P::outOfSight);
    EXPECT_EQ(gate->view(), View::cover);
    clock->advance(500);
    gate->presenceChanged(P::foreground);
    EXPECT_EQ(gate->view(), View::lockScreen);
}

// Background and out of sight both count as not in the foreground, so the step between them sends
// no second false. With the lock off no view changes; with it on, going out of sight changes the
// view once, to the cover.
TEST_F(LockGateTest, ReportsTheForegroundAndEachChangeOfView) {
    lockOn = false;
    auto gate = makeGate();
    std::vector<bool> foreground;
    QObject::connect(gate.get(), &LockGate::foregroundChanged, [&](bool in) { foreground.push_back(in); });
    int views = 0;
    QObject::connect(gate.get(), &LockGate::viewChanged, [&] { ++views; });
    gate->presenceChanged(P::background);
    gate->presenceChanged(P::outOfSight);
    gate->presenceChanged(P::foreground);
    EXPECT_EQ(foreground, (std::vector<bool>{false, true}));
    EXPECT_EQ(views, 0);
    lockOn = true;
    gate->presenceChanged(P::outOfSight);
    EXPECT_EQ(views, 1);
}

class UnlockerTest : public ::testing::Test {
protected:
    std::shared_ptr<test::FakeUserVerifier> verifier = std::make_shared<test::FakeUserVerifier>();
};

// Holding the verification keeps the first attempt open while two more presses arrive. They are
// dropped rather than queued: after the release there is still one call and one unlocked signal.
TEST_F(UnlockerTest, APressDuringARunningAttemptStartsNoSecondOne) {
    verifier->holdVerification = true;
    Unlocker unlocker(verifier);
    int unlocked = 0;
    QObject::connect(&unlocker, &Unlocker::unlocked, [&] { ++unlocked; });
    unlocker.tryUnlock();
    ASSERT_TRUE(test::processEventsUntil([&] { return verifier->verifyCalls == 1; }));
    unlocker.tryUnlock();
    unlocker.tryUnlock();
    EXPECT_TRUE(unlocker.isBusy());
    verifier->release();
    ASSERT_TRUE(test::processEventsUntil([&] { return !unlocker.isBusy(); }));
    EXPECT_EQ(verifier->verifyCalls, 1);
    EXPECT_EQ(unlocked, 1);
}

// Each press waits for the attempt before it to finish, since a press during one is dropped, and
// the calls then count 1, 2, 3. A refusal is kept apart from cannotVerify(), which is for a
// computer with no way to verify at all.
TEST_F(UnlockerTest, AfterAFailedAttemptEachPressStartsExactlyOneNewAttempt) {
    verifier->verifies = false;
    Unlocker unlocker(verifier);
    int unlocked = 0;
    QObject::connect(&unlocker, &Unlocker::unlocked, [&] { ++unlocked; });
    for (int press = 1; press <= 3; ++press) {
        unlocker.tryUnlock();
        ASSERT_TRUE(test::processEventsUntil([&] { return !unlocker.isBusy(); }));
        EXPECT_EQ(verifier->verifyCalls, press);
    }
    EXPECT_EQ(unlocked, 0);
    EXPECT_FALSE(unlocker.cannotVerify());
}

TEST_F(UnlockerTest, AnAttemptWhoseScreenWentAwayUnlocksNothing) {
    verifier->holdVerification = true;
    auto unlocker = std::make_unique<Unlocker>(verifier);
    int unlocked = 0;
    QObject::connect(unlocker.get(), &Unlocker::unlocked, [&] { ++unlocked; });
    unlocker->tryUnlock();
    ASSERT_TRUE(test::processEventsUntil([&] { return verifier->verifyCalls == 1; }));
    // Destroyed while its attempt is still open; the answer comes afterwards and must neither
    // reach the deleted object nor count as an unlock.
    unlocker.reset();
    verifier->release();
    QCoreApplication::processEvents();
    EXPECT_EQ(unlocked, 0);
}

class LockScreenTest : public UnlockerTest {
protected:
    // Shown later by the test, inside a root like the program's.
    LockScreen *makeScreen() {
        LockScreen::Callbacks callbacks{[this] { ++unlocked; }, [this] { ++signOuts; }};
        auto *screen = new LockScreen(verifier, callbacks, typography, locale, clock);
        root = test::darkRootWith(screen, QSize(800, 600));
        return screen;
    }

    QPushButton *button(LockScreen &screen, const char *name) {
        return screen.findChild<QPushButton *>(QString::fromLatin1(name));
    }

    StateValue<double> fontScale{1.0};
    Typography typography{fontScale};
    std::shared_ptr<test::FixedLocale> locale = std::make_shared<test::FixedLocale>(QLocale(QLocale::English));
    int unlocked = 0;
    int signOuts = 0;
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>(3'000'000);
    // Declared last, so it is destroyed first, while the typography, clock and counters its screen
    // was given still exist.
    std::unique_ptr<QWidget> root;
};

TEST_F(LockScreenTest, AsksByItselfOnceShownAndAPressDuringThatAttemptAsksNothingMore) {
    verifier->holdVerification = true;
    auto *screen = makeScreen();
    // No prompt may come up for a screen that is built but not yet shown.
    EXPECT_EQ(verifier->verifyCalls, 0);
    root->show();
    ASSERT_TRUE(test::processEventsUntil([&] { return verifier->verifyCalls == 1; }));
    EXPECT_EQ(button(*screen, "unlockButton")->text(), QStringLiteral("Verifying..."));
    test::saveScreenshot(root.get(), QStringLiteral("lock_screen_verifying"));
    button(*screen, "unlockButton")->click();
    verifier->release();
    ASSERT_TRUE(test::processEventsUntil([&] { return unlocked == 1; }));
    EXPECT_EQ(verifier->verifyCalls, 1);
    EXPECT_EQ(button(*screen, "unlockButton")->text(), QStringLiteral("Unlock"));
}

// An unavailable verifier is noticed before any attempt, hence cannotVerify() with no verify call.
// Signing out takes two presses: the callback runs only on the second, the confirmation.
// Availability is not remembered for good, as a later press asks again.
TEST_F(LockScreenTest, WithNoWayToVerifyItSaysWhyAndOffersSigningOutAfterAConfirmation) {
    verifier->available = false;
    auto *screen = makeScreen();
    root->show();
    ASSERT_TRUE(test::processEventsUntil([&] { return screen->unlocker().cannotVerify(); }));
    EXPECT_EQ(verifier->verifyCalls, 0);
    test::saveScreenshot(root.get(), QStringLiteral("lock_screen_cannot_verify"));
    auto *wayOut = screen->findChild<QLabel *>(QStringLiteral("wayOut"));
    EXPECT_TRUE(wayOut->isVisible());
    EXPECT_TRUE(wayOut->text().startsWith(QStringLiteral("This computer has no way to verify you")));
    ASSERT_TRUE(button(*screen, "signOutButton")->isVisible());
    button(*screen, "signOutButton")->click();
    EXPECT_EQ(signOuts, 0);
    button(*screen, "confirmSignOutButton")->click();
    EXPECT_EQ(signOuts, 1);
    EXPECT_EQ(unlocked, 0);

    // The verifier came back: the next press unlocks and the way out goes.
    verifier->available = true;
    button(*screen, "unlockButton")->click();
    ASSERT_TRUE(test::processEventsUntil([&] { return unlocked == 1; }));
    EXPECT_FALSE(wayOut->isVisible());
}

// A verification the computer refuses every time (an account whose password
// is locked, a prompt that always fails) must not keep the user out: every
// attempt that did not unlock offers signing out, hidden again while the
// next attempt runs.
TEST_F(LockScreenTest, AfterEachFailedAttemptItOffersSigningOut) {
    struct Case {
        const char *name;
        // Set: the password kind, and the password typed.
        std::optional<QString> typed;
    };
    const Case cases[] = {{"the system's prompt refused", std::nullopt}, {"a refused password", QStringLiteral("guess")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh verifier keeps the hold flag and the password of one case out of the next.
        // unlocked is not reset, because no case may raise it.
        verifier = std::make_shared<test::FakeUserVerifier>();
        verifier->verifies = false;
        // A set password gives the screen its password field; without one it asks by itself as
        // soon as it is shown.
        if (c.typed) verifier->password = QStringLiteral("s3cret");
        signOuts = 0;
        auto *screen = makeScreen();
        root->show();
        auto *wayOut = screen->findChild<QLabel *>(QStringLiteral("wayOut"));
        auto *signOut = button(*screen, "signOutButton");
        if (c.typed) {
            EXPECT_FALSE(signOut->isVisible()) << "offered before anything was tried";
            auto *field = screen->findChild<QLineEdit *>(QStringLiteral("passwordField"));
            QTest::keyClicks(field, *c.typed);
            QTest::keyClick(field, Qt::Key_Return);
        }
        // Waiting for idle alone could pass at once, as nothing is busy until the attempt starts.
        // failed() proves that one ran.
        ASSERT_TRUE(test::processEventsUntil([&] { return screen->unlocker().failed(); }));
        ASSERT_TRUE(test::processEventsUntil([&] { return !screen->unlocker().isBusy(); }));
        EXPECT_FALSE(screen->unlocker().cannotVerify());
        EXPECT_TRUE(signOut->isVisible()) << "no way out after a failed attempt";
        EXPECT_TRUE(wayOut->isVisible());
        EXPECT_EQ(wayOut->text(), QStringLiteral("Cannot unlock? Signing out opens Velorin again; it deletes the chats "
                                                 "stored on this computer."));
        test::saveScreenshot(root.get(), QStringLiteral("lock_screen_way_out"));

        // While the next attempt runs, nothing but the attempt shows.
        verifier->holdVerification = true;
        if (c.typed) {
            auto *field = screen->findChild<QLineEdit *>(QStringLiteral("passwordField"));
            QTest::keyClicks(field, *c.typed);
            QTest::keyClick(field, Qt::Key_Return);
        } else {
            button(*screen, "unlockButton")->click();
        }
        // Read without waiting: the press itself has to mark the unlocker busy and hide the way
        // out.
        ASSERT_TRUE(screen->unlocker().isBusy());
        EXPECT_FALSE(signOut->isVisible());
        verifier->release();
        ASSERT_TRUE(test::processEventsUntil([&] { return !screen->unlocker().isBusy(); }));
        EXPECT_TRUE(signOut->isVisible());

        signOut->click();
        button(*screen, "confirmSignOutButton")->click();
        EXPECT_EQ(signOuts, 1);
        EXPECT_EQ(unlocked, 0);
    }
}

// Where the computer checks the login password: typed into the screen's own
// field, a wrong one refused, the wait after too many counted down.
TEST_F(LockScreenTest, AsksForThePasswordInItsOwnFieldRefusesAWrongOneAndWaitsAfterTooMany) {
    verifier->password = QStringLiteral("s3cret");
    auto *screen = makeScreen();
    root->show();
    auto *field = screen->findChild<QLineEdit *>(QStringLiteral("passwordField"));
    auto *refusal = screen->findChild<QLabel *>(QStringLiteral("refusal"));
    ASSERT_TRUE(field && refusal);
    ASSERT_TRUE(test::processEventsUntil([&] { return field->hasFocus(); }));
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Your computer login password"));
    EXPECT_EQ(verifier->verifyCalls, 0) << "nothing is tried before the user types";
    EXPECT_FALSE(refusal->isVisible());
    test::saveScreenshot(root.get(), QStringLiteral("lock_screen_password"));

    // An empty field tries nothing.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(verifier->verifyCalls, 0);

    // The field must be empty right after Return, before the wait for the answer, so the password
    // does not stay in the widget during the check.
    const auto typeAndEnter = [&](const QString &typed) {
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_TRUE(field->text().isEmpty()) << "the field keeps the password";
        return test::processEventsUntil([&] { return !screen->unlocker().isBusy(); });
    };
    // Four wrong tries at 0, 1,000, 2,000 and 3,000 ms from the first leave the field usable; the
    // fifth, at 4,000 ms, is within the minute and starts the 30 s wait.
    for (int wrong = 1; wrong <= 4; ++wrong) {
        ASSERT_TRUE(typeAndEnter(QStringLiteral("guess")));
        EXPECT_TRUE(refusal->isVisible());
        EXPECT_EQ(refusal->text(), QStringLiteral("Wrong password. Try again."));
        EXPECT_TRUE(field->isEnabled());
        clock->advance(1'000);
    }
    test::saveScreenshot(root.get(), QStringLiteral("lock_screen_wrong_password"));
    ASSERT_TRUE(typeAndEnter(QStringLiteral("guess")));
    EXPECT_EQ(refusal->text(), QStringLiteral("Too many wrong passwords. Try again in 30 s."));
    EXPECT_FALSE(field->isEnabled());
    EXPECT_FALSE(button(*screen, "unlockButton")->isEnabled());
    test::saveScreenshot(root.get(), QStringLiteral("lock_screen_password_wait"));
    button(*screen, "unlockButton")->click();
    EXPECT_EQ(verifier->verifyCalls, 5);

    // The countdown follows the clock; at its end the field takes the password again.
    auto *ticker = screen->findChild<QTimer *>();
    ASSERT_NE(ticker, nullptr);
    // A shorter interval only refreshes the text sooner; the time left comes from the manual
    // clock. After 12,500 of 30,000 ms, 17,500 are left, shown rounded up as 18 s. Another 17,500
    // bring it to exactly 0, and the field opens.
    ticker->setInterval(1);
    clock->advance(12'500);
    ASSERT_TRUE(test::waitUntil([&] { return refusal->text().contains(QStringLiteral(" 18 s.")); }));
    clock->advance(17'500);
    ASSERT_TRUE(test::waitUntil([&] { return field->isEnabled(); }));
    ASSERT_TRUE(typeAndEnter(QStringLiteral("s3cret")));
    EXPECT_EQ(unlocked, 1);
    // Five guesses and the right password make six; neither the empty Return nor the press during
    // the wait reached the verifier.
    EXPECT_EQ(verifier->passwordsTried.size(), 6);
}

// Five wrong tries start a wait of 30,000 ms when the first and the fifth lie less than 60,000 ms
// apart: 0 to 59,999 does, 0 to 60,000 does not. Tries that led to a wait are not counted again:
// the fifth at 4 ms waits until 30,004, and a try at that moment is the first of a new count,
// though all six lie within one minute.
TEST(WrongPasswordLimit, WaitsOnlyAfterTheFifthWrongTryWithinAMinute) {
    struct Case {
        const char *name;
        std::vector<qint64> wrongAtMs;
        qint64 waitAfterLast;
    };
    const Case cases[] = {
        {"FourInAMinute", {0, 1000, 2000, 3000}, 0},
        {"FiveInAMinute", {0, 1000, 2000, 3000, 59'999}, 30'000},
        {"FiveSpreadOverMoreThanAMinute", {0, 15'000, 30'000, 45'000, 60'000}, 0},
        {"SixthRightAfterTheWaitCountsAfresh", {0, 1, 2, 3, 4, 30'004}, 0},
    };
    for (const auto &c : cases) {
        auto clock = std::make_shared<test::ManualClock>(0);
        WrongPasswordLimit limit(clock, {});
        for (const qint64 at : c.wrongAtMs) {
            clock->set(at);
            limit.wrongTry();
        }
        EXPECT_EQ(limit.waitMs(), c.waitAfterLast) << c.name;
    }
    auto clock = std::make_shared<test::ManualClock>(0);
    WrongPasswordLimit limit(clock, {});
    // The clock stays at 0 for all five wrong tries, so without the right one between them the
    // last would start the wait.
    for (int i = 0; i < 4; ++i) limit.wrongTry();
    limit.rightTry();
    limit.wrongTry();
    EXPECT_EQ(limit.waitMs(), 0) << "a right password starts the count afresh";
}

// What the gate hears of a real window: out of sight when hidden or
// minimised, back when shown again.
TEST(WindowPresenceWatcher, ReportsHidingMinimisingAndShowingOfTheWindow) {
    QWidget window;
    window.resize(300, 200);
    window.show();
    WindowPresenceWatcher watcher(&window);
    std::vector<WindowPresence> reports;
    QObject::connect(&watcher, &WindowPresenceWatcher::presenceChanged,
                     [&](WindowPresence presence) { reports.push_back(presence); });
    // Compared only with outOfSight, because whether a shown window also has the focus depends on
    // the platform.
    EXPECT_NE(watcher.presence(), P::outOfSight);

    // Hiding and showing must be reported by the time the call returns. Minimising may take a trip
    // through the window system, so those checks run the event loop.
    window.hide();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.back(), P::outOfSight);
    window.show();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports.back(), P::outOfSight);
    window.showMinimized();
    ASSERT_TRUE(test::processEventsUntil([&] { return reports.back() == P::outOfSight; }));
    window.showNormal();
    ASSERT_TRUE(test::processEventsUntil([&] { return reports.back() != P::outOfSight; }));
}

// Stands for a loaded program: the minimise is handled after the window is
// back, so the widget hears nothing of it (the state is read at handling
// time, a focus-out followed at once by a focus-in is held back).
class WidgetHearsNothing : public QObject {
protected:
    // Returning true keeps the event from the widget and from filters installed earlier. Qt runs
    // the latest filter first, so this one has to be installed after the watcher is built.
    bool eventFilter(QObject *, QEvent *event) override {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate: return true;
        default: return false;
        }
    }
};

// Only the platform window's loss of exposure then tells that the window
// was away; a window that never left stays in sight whatever it repaints.
TEST(WindowPresenceWatcher, AWindowUnexposedWithoutAWordToTheWidgetWasOutOfSight) {
    QWidget window;
    window.resize(300, 200);
    window.show();
    // windowHandle() is null until the platform window exists, and exposure can come some time
    // after show(). The watcher has to start from a window already in sight, or its first
    // appearance could mix with the reports checked below.
    ASSERT_TRUE(test::processEventsUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    WindowPresenceWatcher watcher(&window);
    std::vector<WindowPresence> reports;
    QObject::connect(&watcher, &WindowPresenceWatcher::presenceChanged,
                     [&](WindowPresence presence) { reports.push_back(presence); });
    WidgetHearsNothing race;
    window.installEventFilter(&race);

    // Sent by hand while the window is still exposed: an expose event alone, as a repaint brings
    // one, must not be taken for leaving.
    QExposeEvent repaint{QRegion(0, 0, 300, 200)};
    QCoreApplication::sendEvent(window.windowHandle(), &repaint);
    EXPECT_TRUE(reports.empty()) << "an exposed window never left";

    // Away and back before the program handles either.
    window.hide();
    window.show();
    ASSERT_TRUE(test::processEventsUntil([&] { return reports.size() >= 2u; }));
    EXPECT_EQ(reports.front(), P::outOfSight);
    EXPECT_NE(reports.back(), P::outOfSight);
    // One report for leaving and one for the return; a repeat of either fails here.
    EXPECT_EQ(reports.size(), 2u);
}

} // namespace
} // namespace velorin
