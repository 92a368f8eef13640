/*
 * Drives the two destructive entries of the settings drawer, signing out and deleting all data,
 * through the real widgets of a running program. A test stores a chat where it needs one, opens
 * the drawer, taps the entry, answers the dialog and waits for the visible end: the link screen
 * after a sign-out, a notice after a deletion. It then reads preferences, key storage and
 * repositories to see what went and what stayed. Both actions are also run with a cached file that
 * cannot be deleted.
 */
#include "signed_in_app.h"

#include "composition/providers/providers.h"
#include "composition/providers/ui_providers.h"
#include "core/crypto/session_update.h"
#include "core/utils/preferences.h"
#include "data/repository/default_contact_repository.h"
#include "data/repository/default_message_repository.h"
#include "infra/websocket/websocket_manager.h"
#include "support/cached_files.h"
#include "support/screenshot.h"
#include "support/wait_for.h"
#include "ui/auth/link_device_qr_screen.h"
#include "ui/components/dialogs/alert_dialog.h"
#include "ui/main/settings/privacy_dialogs.h"
#include "ui/main/settings/settings_item.h"
#include "ui/main/settings/settings_screen.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace velorin {
namespace {

// The signed-in program with its settings drawer open.
class SettingsAccountTest : public test::SignedInApp {
protected:
    // The message's two photos in the cache, the first of which cannot be
    // deleted; answers its path.
    QString cacheAStuckAndAFreePhoto() {
        // Both keys begin with "m-1", the id under which storeChat stores its message.
        const QString stuck = cachedFile(QStringLiteral("m-1::0"));
        m_freePhoto = cachedFile(QStringLiteral("m-1::1"));
        // cachedFile answers an empty path when caching failed, and an empty path never exists, so
        // freePhotoDeleted would then report success for a photo that was never there. The check
        // cannot be an ASSERT, because that needs a function returning void.
        EXPECT_FALSE(m_freePhoto.isEmpty());
        EXPECT_TRUE(test::makeUndeletable(stuck));
        return stuck;
    }
    // Has a meaning only after cacheAStuckAndAFreePhoto, which sets the path.
    bool freePhotoDeleted() const { return !QFile::exists(m_freePhoto); }

private:
    QString m_freePhoto;
};

TEST_F(SettingsAccountTest, SigningOutLeadsToTheLinkScreenWithTheLocalDataGoneAndCancelChangesNothing) {
    auto *drawer = openDrawer();
    drawer->item(QStringLiteral("Sign out"))->tap();
    // topDialog casts the topmost dialog and gives null when it is of another type, so the pointer
    // is checked before its buttons are looked up.
    auto *confirmation = topDialog<AlertDialog>();
    ASSERT_NE(confirmation, nullptr);
    confirmation->findChild<QPushButton *>(QStringLiteral("cancelSignOut"))->click();
    // Cancelling should change nothing, which leaves no condition to wait for; handling the
    // pending events gives a wrongly started sign-out a chance to show.
    QCoreApplication::processEvents();
    EXPECT_EQ(preferences->getString(QStringLiteral("phone")), QString::fromLatin1(kPhone));
    EXPECT_TRUE(secureStorage->entries.contains(QStringLiteral("ec_private_key_base64")));
    EXPECT_TRUE(drawer->isVisible());
    EXPECT_FALSE(linkScreenShown());

    // The same drawer is used again, which also shows that cancelling left it working.
    drawer->item(QStringLiteral("Sign out"))->tap();
    topDialog<AlertDialog>()->findChild<QPushButton *>(QStringLiteral("confirmSignOut"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return linkScreenShown(); }));
    EXPECT_FALSE(preferences->contains(QStringLiteral("phone")));
    EXPECT_FALSE(secureStorage->entries.contains(QStringLiteral("ec_private_key_base64")));
    EXPECT_FALSE(app->providers().uiSettings()->isLoggedIn().get());
    // The drawer may outlast the first sight of the link screen, so its removal is waited for.
    EXPECT_TRUE(test::waitUntil([&] { return app->root()->findChild<SettingsDrawerContent *>() == nullptr; }));
}

TEST_F(SettingsAccountTest, DeletingAllDataRemovesTheMessagesAndKeepsContactsKeysAndSettings) {
    auto messages = app->providers().messageRepository();
    auto contacts = app->providers().contactRepository();
    // An ASSERT inside storeChat leaves just that helper; this wrapper makes it end the test too.
    ASSERT_NO_FATAL_FAILURE(storeChat(kJana));
    const QString janaPhone = kJana;

    auto *drawer = openDrawer();
    drawer->item(QStringLiteral("Delete all data"))->tap();
    auto *wipe = topDialog<NukeDataDialog>();
    ASSERT_NE(wipe, nullptr);
    wipe->cancelButton()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(test::waitFor(messages->getMessageById(QStringLiteral("m-1"))).has_value()) << "cancel deletes nothing";

    drawer->item(QStringLiteral("Delete all data"))->tap();
    topDialog<NukeDataDialog>()->confirmButton()->click();
    // The whole text is compared, so a notice that names leftover files would not end this wait.
    ASSERT_TRUE(test::waitUntil([&] { return notice() == QStringLiteral("All data has been deleted."); }));
    EXPECT_FALSE(test::waitFor(messages->getMessageById(QStringLiteral("m-1"))).has_value());
    const auto kept = test::waitFor(contacts->getContact(janaPhone));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->name, QStringLiteral("Jana"));
    EXPECT_TRUE(secureStorage->entries.contains(QStringLiteral("ec_private_key_base64")));
    // 1.1 is the value SetUp stored, so the user's settings outlive the deletion.
    EXPECT_EQ(preferences->getDouble(QStringLiteral("font_scale")), 1.1);
    EXPECT_EQ(preferences->getString(QStringLiteral("phone")), QString::fromLatin1(kPhone));
    EXPECT_TRUE(drawer->isVisible());
}

// A cached file that cannot be deleted (one of another user, a folder in its
// place) must not leave the account, the keys and the chats on a computer
// the user is leaving: the sign-out goes to its end and names the file on
// the link screen, where the user lands.
TEST_F(SettingsAccountTest, SigningOutGoesToItsEndPastACachedFileThatCannotBeDeletedAndNamesItAfterwards) {
    ASSERT_NO_FATAL_FAILURE(storeChat(kJana));
    const QString stuck = cacheAStuckAndAFreePhoto();
    auto *drawer = openDrawer();
    drawer->item(QStringLiteral("Sign out"))->tap();
    topDialog<AlertDialog>()->findChild<QPushButton *>(QStringLiteral("confirmSignOut"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return linkScreenShown(); })) << "the sign-out stopped halfway";

    // The notice must hold the fixed sentence and this one path, so naming the deleted photo as
    // well would fail. Standard strings make a mismatch readable in the test output.
    EXPECT_EQ(test::signOutNotice(*shownLinkScreen()).toStdString(),
              (test::kSignedOutWithFilesLeft + stuck).toStdString());
    test::saveScreenshot(app->root(), QStringLiteral("link_screen_files_left"));
    EXPECT_FALSE(preferences->contains(QStringLiteral("phone")));
    EXPECT_FALSE(secureStorage->entries.contains(QStringLiteral("ec_private_key_base64")));
    EXPECT_FALSE(test::waitFor(app->providers().contactRepository()->getContact(kJana)));
    EXPECT_FALSE(test::waitFor(app->providers().messageRepository()->getMessageById(QStringLiteral("m-1"))));
    // One failed deletion must not spare the other cached photo.
    EXPECT_TRUE(freePhotoDeleted());
    // Were the folder gone, the deletion would have met no obstacle and the test would prove
    // nothing.
    EXPECT_TRUE(QFileInfo(stuck).isDir()) << "the test's stand-in for an undeletable file went";
    EXPECT_FALSE(app->providers().webSocketManager()->isOpen());
}

TEST_F(SettingsAccountTest, DeletingAllDataGoesOnPastACachedFileThatCannotBeDeletedAndNamesIt) {
    ASSERT_NO_FATAL_FAILURE(storeChat(kJana));
    const QString stuck = cacheAStuckAndAFreePhoto();
    // An empty map is still a stored entry, so its absence later shows that the deletion removed
    // the key, though other preferences are kept.
    preferences->setString(QStringLiteral("lastSeqMapJson"), QStringLiteral("{}"));
    auto *drawer = openDrawer();
    drawer->item(QStringLiteral("Delete all data"))->tap();
    topDialog<NukeDataDialog>()->confirmButton()->click();
    // Waits for whatever notice comes first, so a wrong text is reported by the comparison below
    // and not as a timeout.
    ASSERT_TRUE(test::waitUntil([&] { return !notice().isEmpty(); })) << "the deletion stopped halfway";
    EXPECT_EQ(notice().toStdString(), (QStringLiteral("All data has been deleted except these cached files, which "
                                                      "could not be deleted; you can delete them yourself:\n") +
                                       stuck)
                                          .toStdString());
    EXPECT_FALSE(test::waitFor(app->providers().messageRepository()->getMessageById(QStringLiteral("m-1"))));
    EXPECT_FALSE(preferences->contains(QStringLiteral("lastSeqMapJson")));
    EXPECT_TRUE(freePhotoDeleted());
    EXPECT_TRUE(drawer->isVisible());
}

} // namespace
} // namespace velorin
