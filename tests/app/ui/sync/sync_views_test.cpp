/*
 * Drives the sync screen, the status chip and the media question against one sync service that
 * finds no other device. The fixture builds the registry, replaces the sync service, then builds
 * and shows the root the views live in. A test starts a manual sync through a button or the
 * service, waits for the service to reach a state, and then compares what the view shows.
 * Navigation is checked through the page on top of the root's navigator.
 */
#include "composition/providers/providers.h"
#include "infra/sync/chat_sync_service.h"
#include "support/registry/registry_fixture.h"
#include "support/screenshot.h"
#include "support/wait_for.h"
#include "ui/components/navigator.h"
#include "ui/components/overlay.h"
#include "ui/components/overlay_host.h"
#include "ui/sync/media_sync_question.h"
#include "ui/sync/sync_screen.h"
#include "ui/sync/sync_status_indicator.h"
#include "velorin_app.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <gtest/gtest.h>

namespace velorin {
namespace {

// The sync views over a sync service whose manual start waits for the other
// device until the test lets it give up.
class SyncViewsTest : public test::RegistryRootTest {
protected:
    void SetUp() override {
        RegistryRootTest::SetUp();
        makeRegistry();
        // The service is replaced after the registry exists and before the root is built, so
        // nothing made with the root can pick up another one.
        sync = overrideChatSync(std::chrono::milliseconds(50));
        makeRoot();
        root->resize(600, 700);
        root->show();
    }

    // Gives null both for a missing button and for a hidden one, so a test can check absence
    // without knowing which it is. isVisible() also needs every ancestor to be shown, which is why
    // SetUp shows the root.
    QPushButton *shownButton(QWidget *page, const char *name) {
        auto *button = page->findChild<QPushButton *>(QString::fromUtf8(name));
        return button && button->isVisible() ? button : nullptr;
    }

    std::shared_ptr<ChatSyncService> sync;
};

TEST_F(SyncViewsTest, TheSyncScreenFollowsAManualStartThatFindsNoOtherDevice) {
    SyncScreen::open(*providers, *root);
    auto *page = qobject_cast<SyncScreen *>(root->navigator()->top());
    ASSERT_NE(page, nullptr);
    // Lets events already posted by opening the page run before its labels are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(page->stateLabel(), QStringLiteral("Ready to sync"));
    EXPECT_TRUE(page->percentText().isEmpty());
    ASSERT_NE(shownButton(page, "syncNow"), nullptr);
    EXPECT_EQ(shownButton(page, "syncRunAgain"), nullptr);

    shownButton(page, "syncNow")->click();
    // Asserted, because the label and percentage checks that follow hold for this state alone.
    ASSERT_TRUE(test::waitUntil([&] { return sync->state() == SyncState::waitingForOther; }));
    // The manual start's own detail is not shown in this state.
    EXPECT_EQ(page->stateLabel(), QStringLiteral("Waiting for the other device..."));
    EXPECT_EQ(page->percentText(), QStringLiteral("0 %"));
    EXPECT_EQ(shownButton(page, "syncNow"), nullptr);

    ASSERT_TRUE(test::waitUntil([&] { return sync->state() == SyncState::error; }));
    EXPECT_EQ(page->stateLabel(),
              QStringLiteral("The other device is not responding. Check that it is online and running."));
    // The percentage is empty again after the failure, unlike the "0 %" of the waiting state, and
    // the start button is back for another try.
    EXPECT_TRUE(page->percentText().isEmpty());
    EXPECT_NE(shownButton(page, "syncNow"), nullptr);
    EXPECT_EQ(shownButton(page, "syncDownloadMedia"), nullptr);
    test::saveScreenshot(root.get(), QStringLiteral("sync_screen_error"));

    auto *back = page->findChild<QAbstractButton *>(QStringLiteral("syncScreenBack"));
    ASSERT_NE(back, nullptr);
    back->click();
    // The page is compared by address and not dereferenced, so the check holds even if going back
    // has deleted it.
    EXPECT_NE(root->navigator()->top(), page);
}

TEST_F(SyncViewsTest, TheChipIsAbsentWhileIdleAndOpensTheSyncScreen) {
    // The root is the chip's Qt parent and so deletes it. Nothing in this test calls show(), so
    // the chip has to show itself once a sync starts.
    auto *chip = new SyncStatusIndicator(*providers, *root, root.get());
    chip->move(10, 10);
    QCoreApplication::processEvents();
    EXPECT_TRUE(chip->isHidden());

    // The task ends while the service is still waiting for the other device, which is why the
    // tooltip below reads as waiting and the error has to be waited for separately.
    test::waitFor(sync->triggerManualSync());
    EXPECT_FALSE(chip->isHidden());
    EXPECT_EQ(chip->word(), QStringLiteral("Sync"));
    EXPECT_EQ(chip->toolTip(), QStringLiteral("Waiting for the other device..."));
    ASSERT_TRUE(test::waitUntil([&] { return sync->state() == SyncState::error; }));
    EXPECT_EQ(chip->word(), QStringLiteral("Sync chyba"));
    EXPECT_EQ(chip->toolTip(), QStringLiteral("Sync failed. Tap for details."));

    // The chip sits in no layout here and its word has just grown, so it is fitted to its contents
    // before its centre is taken as the point to press.
    chip->adjustSize();
    const QPoint inside(chip->width() / 2, chip->height() / 2);
    // The last button argument is the state after the event: left is held after the press, and no
    // button after the release.
    QMouseEvent press(QEvent::MouseButtonPress, inside, chip->mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, chip->mapToGlobal(inside), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // sendEvent delivers straight to the chip and returns when it is handled, so the navigator can
    // be checked at once.
    QCoreApplication::sendEvent(chip, &press);
    QCoreApplication::sendEvent(chip, &release);
    EXPECT_NE(qobject_cast<SyncScreen *>(root->navigator()->top()), nullptr);
}

TEST_F(SyncViewsTest, TheMediaQuestionClosesOnlyThroughItsButtons) {
    Overlay *dialog = showMediaSyncConfirmationDialog(*providers, *root);
    ASSERT_NE(dialog, nullptr);
    QStringList texts;
    for (auto *label : dialog->findChildren<QLabel *>()) texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("Media sync")));
    EXPECT_TRUE(texts.contains(
        QStringLiteral("Text messages have been synced. Would you like to sync all media (photos, videos) as well?\n\n"
                       "This can take a while depending on how many files there are. Media is packed and "
                       "transferred directly between your devices, because it is not stored on the server.")));

    // A press on the scrim, outside the dialog's frame.
    QMouseEvent press(QEvent::MouseButtonPress, QPoint(2, 2), dialog->mapToGlobal(QPoint(2, 2)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(dialog, &press);
    EXPECT_FALSE(dialog->isDismissed());

    QPushButton *syncMedia = nullptr;
    // The button is found by its visible text; a changed caption leaves the pointer null and stops
    // the test at the assert.
    for (auto *button : dialog->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Sync media")) syncMedia = button;
    ASSERT_NE(syncMedia, nullptr);
    syncMedia->click();
    // The dialog is still read after the click that closes it, so dismissal must not delete the
    // overlay on the spot.
    EXPECT_TRUE(dialog->isDismissed());
    EXPECT_NE(qobject_cast<SyncScreen *>(root->navigator()->top()), nullptr);
}

} // namespace
} // namespace velorin
