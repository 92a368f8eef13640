/*
 * Tests how the main page arranges the chat list and the open chat at different window widths, and
 * what that means for notifications. From 800 px on, the list stands beside a pane with its own
 * navigator, which follows the selected contact in the UI settings; below that the list fills the
 * page and a chat opened from a notification goes onto the root's navigator. The tests change the
 * width, the selection or the shell's visibility, then read the pages on top and the
 * AppScreenState, which decides whether a chat's notification may appear.
 */
#include "shell_fixture.h"

#include "composition/providers/ui_providers.h"
#include "state/app_screen_state.h"
#include "support/screenshot.h"
#include "support/wait_for.h"
#include "ui/chat/chat_screen.h"
#include "ui/components/flying_network.h"
#include "ui/components/navigator.h"
#include "ui/main/chat_list/app_main_screen.h"
#include "ui/main/chat_list/responsive_main_shell.h"
#include "velorin_app.h"

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

namespace velorin {
namespace {

using test::ShellTest;

const QString kEva = QStringLiteral("420999888777");

// Takes a null navigator, as in the narrow layout there may be no pane, and gives null when the
// top page is something other than a chat.
ChatScreen *chatOn(Navigator *navigator) {
    return navigator ? qobject_cast<ChatScreen *>(navigator->top()) : nullptr;
}

// Gives null unless the placeholder is both the pane's top page and visible, so one check covers a
// missing pane, an open chat and a hidden placeholder.
QWidget *shownEmptyPane(ResponsiveMainShell *shell) {
    if (!shell->chatPane()) return nullptr;
    QWidget *top = shell->chatPane()->top();
    return top && top->objectName() == QStringLiteral("emptyChatPane") && top->isVisible() ? top : nullptr;
}

struct WidthCase {
    int width;
    bool twoPanes;
};

class ShellWidthTest : public ShellTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(ShellWidthTest, TwoPanesFromExactly800LogicalPixels) {
    const WidthCase c = GetParam();
    showShell(c.width);
    ASSERT_NE(shell->mainScreen(), nullptr);
    EXPECT_EQ(shell->isTwoPane(), c.twoPanes);
    EXPECT_EQ(ResponsiveMainShell::isWide(shell), c.twoPanes);
    if (!c.twoPanes) {
        EXPECT_EQ(shell->mainScreen()->width(), c.width);
        EXPECT_EQ(shell->findChild<QWidget *>(QStringLiteral("paneDivider")), nullptr);
        return;
    }
    // The list keeps a fixed 440 px. With the divider at x = 440, the pane begins at 441, which
    // the pixel checks below rely on.
    EXPECT_EQ(shell->mainScreen()->geometry(), QRect(0, 0, 440, 600));
    QWidget *pane = shownEmptyPane(shell);
    ASSERT_NE(pane, nullptr);
    auto *text = pane->findChild<QLabel *>(QStringLiteral("emptyChatPaneText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("Vyber si konverzaci ze seznamu"));
    EXPECT_TRUE(text->isVisible());

    // The divider is the one column at x = 440: white at 8 % over black,
    // between the list and the near-black pane.
    const QImage image = root->grab().toImage();
    for (int y : {5, 300, 590}) {
        const QColor divider = image.pixelColor(440, y);
        // 8 % of 255 is about 20; the tolerance of 2 leaves room for rounding when the colours are
        // blended.
        EXPECT_NEAR(divider.red(), 20, 2) << y;
        EXPECT_EQ(divider.red(), divider.green());
        EXPECT_EQ(divider.red(), divider.blue());
        EXPECT_EQ(image.pixelColor(441, y), QColor(0x0A, 0x0A, 0x0A)) << y;
    }
}

// One pixel either side of the threshold, so a comparison that leaves out 800 itself would fail.
INSTANTIATE_TEST_SUITE_P(Widths, ShellWidthTest, ::testing::Values(WidthCase{799, false}, WidthCase{800, true}));

TEST_F(ShellTest, CrossingTheThresholdBuildsTheListScreenAnewInItsNewPlace) {
    showShell(799);
    // A QPointer turns null once its widget is destroyed, which lets the end of the test prove
    // that the replaced screens are really gone.
    QPointer<AppMainScreen> narrow = shell->mainScreen();
    resizeRoot(1000);
    ASSERT_TRUE(shell->isTwoPane());
    QPointer<AppMainScreen> wide = shell->mainScreen();
    EXPECT_NE(wide.data(), narrow.data());
    EXPECT_EQ(wide->width(), 440);
    resizeRoot(640);
    EXPECT_FALSE(shell->isTwoPane());
    EXPECT_NE(shell->mainScreen(), wide.data());
    EXPECT_EQ(shell->mainScreen()->width(), 640);
    // Replaced screens may still be waiting for their deferred deletion; sending those events by
    // hand carries it out before the pointers are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(narrow.isNull());
    EXPECT_TRUE(wide.isNull());
}

TEST_F(ShellTest, ASelectionReplacesThePanesWholeStackAndMarksThatChatAsShown) {
    showShell(1000);
    auto settings = providers->uiSettings();
    auto screen = providers->appScreenState();
    screen->setInForeground(true);

    settings->selectedChatContact().set(chat(kEva, QStringLiteral("Eva")));
    ASSERT_NE(chatOn(shell->chatPane()), nullptr);
    EXPECT_EQ(chatOn(shell->chatPane())->contact().phone, kEva);
    EXPECT_EQ(screen->kind(), AppScreenKind::chatDetail);
    // The same number as kEva written with a plus and spaces: the shown chat is recognised by its
    // digits, not by the exact string.
    EXPECT_FALSE(screen->shouldShowNotification(QStringLiteral("+420 999 888 777")));

    // A page the open chat pushed goes with it.
    shell->chatPane()->push(new QWidget);
    settings->selectedChatContact().set(chat(QStringLiteral("420555"), QStringLiteral("Bob")));
    // The push had made the stack two pages deep. A depth of 1 shows that Bob's chat replaced both
    // pages instead of landing on top of them.
    EXPECT_EQ(shell->chatPane()->depth(), 1);
    EXPECT_EQ(chatOn(shell->chatPane())->contact().phone, QStringLiteral("420555"));
    EXPECT_TRUE(screen->shouldShowNotification(kEva));

    // The chat's back action closes it.
    auto *back = chatOn(shell->chatPane())->findChild<QToolButton *>(QStringLiteral("chatBack"));
    ASSERT_NE(back, nullptr);
    back->click();
    // The back action works through the selection: it is cleared, and the pane falls back to its
    // placeholder.
    EXPECT_FALSE(settings->selectedChatContact().get().has_value());
    EXPECT_NE(shownEmptyPane(shell), nullptr);
    EXPECT_EQ(screen->kind(), AppScreenKind::contactList);
}

// A selection made while the layout was narrow is not opened when the pane appears later, and so
// the screen state must not claim that a chat is shown.
TEST_F(ShellTest, WideningWhileAChatIsSelectedShowsTheEmptyPane) {
    showShell(700);
    providers->uiSettings()->selectedChatContact().set(chat(kEva, QStringLiteral("Eva")));
    resizeRoot(900);
    EXPECT_NE(shownEmptyPane(shell), nullptr);
    EXPECT_EQ(providers->appScreenState()->kind(), AppScreenKind::contactList);
}

TEST_F(ShellTest, ASelectionInTheNarrowLayoutMarksNoChatAsShown) {
    showShell(700);
    auto screen = providers->appScreenState();
    screen->setInForeground(true);
    providers->uiSettings()->selectedChatContact().set(chat(kEva, QStringLiteral("Eva")));
    EXPECT_EQ(screen->kind(), AppScreenKind::contactList);
    EXPECT_TRUE(screen->shouldShowNotification(kEva));
    // Setting the selection alone opens no page here, so Eva's messages have to keep notifying.
    EXPECT_EQ(root->navigator()->top(), shell);
}

struct TapCase {
    const char *name;
    int width;
};

class NotificationTapTest : public ShellTest, public ::testing::WithParamInterface<TapCase> {};

// A click on a desktop notification opens its chat where the layout shows
// chats, and only a chat on screen silences that chat's notifications.
TEST_P(NotificationTapTest, OpensTheChatWhereTheLayoutShowsIt) {
    const bool wide = GetParam().width >= 800;
    seed({chat(kEva, QStringLiteral("Eva"))});
    showShell(GetParam().width);
    auto screen = providers->appScreenState();
    screen->setInForeground(true);

    // waitFor() runs the task to its end, so the chat is already open when the checks start.
    test::waitFor(providers->openChatOfNotification(kEva));

    if (wide) {
        ASSERT_NE(chatOn(shell->chatPane()), nullptr);
        EXPECT_EQ(chatOn(shell->chatPane())->contact().phone, kEva);
        EXPECT_EQ(root->navigator()->top(), shell);
        EXPECT_EQ(screen->kind(), AppScreenKind::chatDetail);
        EXPECT_FALSE(screen->shouldShowNotification(kEva));
    } else {
        ASSERT_NE(chatOn(root->navigator()), nullptr);
        EXPECT_EQ(chatOn(root->navigator())->contact().phone, kEva);
        // The narrow layout leaves the selection unset, as the chat is a page of its own; a
        // leftover value would name a chat that the pane does not hold.
        EXPECT_FALSE(providers->uiSettings()->selectedChatContact().get().has_value());
        // The conversation marks itself once it shows the chat.
        EXPECT_EQ(screen->kind(), AppScreenKind::chatDetail);
        EXPECT_FALSE(screen->shouldShowNotification(kEva));
        auto *back = chatOn(root->navigator())->findChild<QToolButton *>(QStringLiteral("chatBack"));
        ASSERT_NE(back, nullptr);
        back->click();
        EXPECT_EQ(root->navigator()->top(), shell);
    }
    // Every other chat still notifies.
    EXPECT_TRUE(screen->shouldShowNotification(QStringLiteral("420555")));
}

// The third argument names the test instances after the case, so a failure reads "wide" or
// "narrow" instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Layouts, NotificationTapTest,
                         ::testing::Values(TapCase{"wide", 1000}, TapCase{"narrow", 700}),
                         [](const auto &info) { return std::string(info.param.name); });

// Hiding the shell stands in for the lock covering it. The chat is opened in the pane regardless,
// but its notifications are silenced no sooner than the user can see it.
TEST_F(ShellTest, AChatOpenedBehindTheLockIsMarkedOnlyOnceTheShellIsInView) {
    seed({chat(kEva, QStringLiteral("Eva"))});
    showShell(1000);
    auto screen = providers->appScreenState();
    screen->setInForeground(true);
    shell->hide();
    test::waitFor(providers->openChatOfNotification(kEva));
    ASSERT_NE(chatOn(shell->chatPane()), nullptr);
    EXPECT_EQ(screen->kind(), AppScreenKind::contactList);
    EXPECT_TRUE(screen->shouldShowNotification(kEva));
    shell->show();
    EXPECT_EQ(screen->kind(), AppScreenKind::chatDetail);
    EXPECT_FALSE(screen->shouldShowNotification(kEva));
}

// The search goes up through the parents and begins above the given widget: a button inside the
// list finds the shell, while the shell itself has no shell around it and gives null.
TEST_F(ShellTest, ARowOfTheListFindsItsShell) {
    showShell(700);
    EXPECT_EQ(ResponsiveMainShell::of(shell->mainScreen()->floatingButton()), shell);
    EXPECT_EQ(ResponsiveMainShell::of(shell), nullptr);
}

TEST_F(ShellTest, ANotificationOfAnUnknownRoomOpensNothing) {
    showShell(700);
    // No chats are seeded, so the number matches no stored contact and the request has to end
    // without opening a page.
    test::waitFor(providers->openChatOfNotification(QStringLiteral("420000")));
    EXPECT_EQ(root->navigator()->top(), shell);
}

// The chat is stored, but showShell() is not called, so there is no place to open it in. The
// request must finish without leaving a selection behind.
TEST_F(ShellTest, WithoutAShellANotificationOpensNothing) {
    seed({chat(kEva, QStringLiteral("Eva"))});
    test::waitFor(providers->openChatOfNotification(kEva));
    EXPECT_FALSE(providers->uiSettings()->selectedChatContact().get().has_value());
    EXPECT_EQ(providers->appScreenState()->kind(), AppScreenKind::background);
}

TEST_F(ShellTest, ScreenshotsOfBothLayouts) {
    seed({chat(kEva, QStringLiteral("Eva"), 1), chat(QStringLiteral("420555"), QStringLiteral("Bob"), 5)});
    showShell(480);
    ASSERT_TRUE(waitForChatList());
    EXPECT_FALSE(test::saveScreenshot(root.get(), QStringLiteral("main_shell_narrow")).isEmpty());
    resizeRoot(1100);
    // Widening to 1100 built a new list screen, which has to receive its chats before it is worth
    // a picture.
    ASSERT_TRUE(waitForChatList());
    // For the eye only: the moving network once it has faded in, if it does in time.
    FlyingNetwork *network = shell->mainScreen()->findChild<FlyingNetwork *>();
    test::waitUntil([&] { return network->graphicsEffect() == nullptr; });
    EXPECT_FALSE(test::saveScreenshot(root.get(), QStringLiteral("main_shell_wide")).isEmpty());
}

} // namespace
} // namespace velorin
