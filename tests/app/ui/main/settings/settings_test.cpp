/*
 * Checks the settings drawer, the dialogs behind its rows and the storage size it shows. Most
 * tests open the drawer, then either call a SettingsDialogHelper function or tap a row, work the
 * dialog's buttons, and compare the settings, the stored preferences and the fixture's recorded
 * requests. The apply functions and several dialogs finish asynchronously, so results are awaited
 * with waitFor() or waitUntil() before they are read. A notice stays readable through notice()
 * until its snackbar is dismissed, which matters where one test runs several cases.
 */
#include "settings_fixture.h"

#include "support/screenshot.h"
#include "support/wait_for.h"
#include "ui/components/dialogs/custom_keyboard_dialog.h"
#include "ui/components/dialogs/support_dialog.h"
#include "ui/components/dialogs/terms_dialog.h"
#include "ui/components/dialogs/theme_selection_dialog.h"
#include "ui/components/navigator.h"
#include "ui/components/toggle_switch.h"
#include "ui/main/settings/launch_at_startup_dialog.h"
#include "ui/main/settings/privacy_dialogs.h"
#include "ui/main/settings/scrollable_with_hint.h"
#include "ui/main/settings/settings_item.h"
#include "ui/main/settings/storage_size.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <gtest/gtest.h>

namespace velorin {
namespace {

using test::SettingsFixture;

constexpr qint64 kMiB = 1024 * 1024;

// Makes a file of the given size, with its folders, by resizing it and not by writing data. A
// failed ASSERT leaves this helper alone and the calling test runs on, although it is marked as
// failed.
void writeFile(const QString &path, qint64 size) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
}

TEST(StorageSize, FormatsWithAPointWhateverTheDefaultLocale) {
    // A default-constructed QLocale takes the current default, which is put back at the end so
    // that later tests do not run with the Czech one. The checks in between are EXPECTs, so a
    // failed one does not skip that.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Czech, QLocale::CzechRepublic));
    // The unit is chosen by the bytes before rounding: 1048575 is one byte short of a megabyte and
    // so shows as 1024 KB, not 1.00 MB. Kilobytes have no decimals, so 13 * 1024 + 300 bytes,
    // about 13.29 KB, show as 13 KB. Red begins above 50.00 MB, not at it.
    const struct {
        qint64 bytes;
        const char *shown;
        bool red;
    } cases[] = {
        {0, "0 B", false},
        {1023, "1023 B", false},
        {1024, "1 KB", false},
        {13 * 1024 + 300, "13 KB", false},
        {1048575, "1024 KB", false},
        {1048576, "1.00 MB", false},
        {52 * kMiB + kMiB * 37 / 100, "52.37 MB", true},
        {60 * kMiB, "60.00 MB", true},
        {50 * kMiB, "50.00 MB", false},
        {50 * kMiB + kMiB / 100 + 1, "50.01 MB", true},
    };
    for (const auto &c : cases) {
        const QString shown = StorageSize::format(c.bytes);
        EXPECT_EQ(shown, QString::fromLatin1(c.shown)) << c.bytes;
        // isLarge() judges the text that is shown, not the byte count, so the colour and the
        // rounded number cannot disagree.
        EXPECT_EQ(StorageSize::isLarge(shown), c.red) << c.bytes;
    }
    // A size written with a decimal comma is read as with a point.
    EXPECT_TRUE(StorageSize::isLarge(QStringLiteral("50,01 MB")));
    EXPECT_FALSE(StorageSize::isLarge(QStringLiteral("900 KB")));
    QLocale::setDefault(before);
}

TEST_F(SettingsFixture, TheStorageSizeCountsFilesNotLinksAndAMissingFolderIsZero) {
    const QString support = tempPath(QStringLiteral("support"));
    // 1000 and 24 bytes make 1024, which shows as 1 KB. Following the file link would add another
    // 1000 bytes, and following the folder link 10 MB, so either mistake changes the sum.
    writeFile(support + QStringLiteral("/a.bin"), 1000);
    writeFile(support + QStringLiteral("/media_cache/deep/b.bin"), 24);
    ASSERT_TRUE(QFile::link(support + QStringLiteral("/a.bin"), support + QStringLiteral("/link.bin")));
    writeFile(tempPath(QStringLiteral("elsewhere/big.bin")), 10 * kMiB);
    ASSERT_TRUE(QFile::link(tempPath(QStringLiteral("elsewhere")), support + QStringLiteral("/linked_folder")));
    EXPECT_EQ(StorageSize::countBytes(support), 1024);
    EXPECT_EQ(StorageSize::countBytes(tempPath(QStringLiteral("missing"))), 0);
    EXPECT_EQ(test::waitFor(StorageSize::measure(support)), QStringLiteral("1 KB"));
}

TEST_F(SettingsFixture, TheDrawerShowsTheSizeInRedAboveFiftyMegabytesAndCountsAgainWhenASettingChanges) {
    writeFile(tempPath(QStringLiteral("support/app_database.sqlite")), 60 * kMiB);
    auto *drawer = openDrawer();
    // The size is measured asynchronously, so the label is waited for and not read straight after
    // opening.
    ASSERT_TRUE(test::waitUntil([&] { return drawer->storageLabel()->text() == QStringLiteral("60.00 MB"); }));
    EXPECT_TRUE(drawer->storageLabel()->styleSheet().contains(QStringLiteral("#f44336")));

    // The file shrinks first and the setting changes second, because it is the change of a setting
    // that makes the drawer count again. At exactly 50 MB the label is back to white.
    QFile::resize(tempPath(QStringLiteral("support/app_database.sqlite")), 50 * kMiB);
    settings().statusSharingEnabled().apply(false);
    ASSERT_TRUE(test::waitUntil([&] { return drawer->storageLabel()->text() == QStringLiteral("50.00 MB"); }));
    EXPECT_TRUE(drawer->storageLabel()->styleSheet().contains(QStringLiteral("#ffffff")));
    EXPECT_EQ(drawer->versionLabel()->text(), QStringLiteral("Version 2.4.1+57"));
}

TEST_F(SettingsFixture, TheDrawerListsItsThirteenRowsInOrderInEitherLanguage) {
    auto *drawer = openDrawer();
    QStringList labels;
    // The labels are compared as one list, so a missing, added or moved row fails the test. A new
    // row has to be entered in both the English and the Czech list.
    for (SettingsItem *row : drawer->items()) labels.append(row->label());
    EXPECT_EQ(labels, (QStringList{"My profile", "App lock", "Screenshots", "Status (privacy)", "Custom keyboard",
                                   "Start at login", "Appearance and theme", "Archived", "Blocked", "Delete all data",
                                   "Sign out", "Terms and privacy", "Support development"}));
    ASSERT_TRUE(test::waitUntil([&] { return drawer->storageLabel()->text() == QStringLiteral("0 B"); }));
    EXPECT_FALSE(test::saveScreenshot(&root(), QStringLiteral("settings_drawer")).isEmpty());

    // The drawer takes its texts from the strings it is built with, so the second language needs a
    // second drawer and not a switch in the first.
    auto *czech = new SettingsDrawerContent(services(), root(), AppLocalizationsCs(), {});
    root().overlays()->openDrawer(czech, 400);
    labels.clear();
    for (SettingsItem *row : czech->items()) labels.append(row->label());
    EXPECT_EQ(labels, (QStringList{"Můj profil", "Zámek aplikace", "Snímky obrazovky", "Status (soukromí)",
                                   "Vlastní klávesnice", "Spustit po přihlášení", "Vzhled a téma", "Archivováno",
                                   "Blokovaní", "Smazat veškerá data", "Odhlásit se", "Podmínky a soukromí",
                                   "Podpořte vývoj"}));
    EXPECT_EQ(czech->versionLabel()->text(), QStringLiteral("Verze 2.4.1+57"));
    ASSERT_TRUE(test::waitUntil([&] { return czech->storageLabel()->text() == QStringLiteral("0 B"); }));
    EXPECT_FALSE(test::saveScreenshot(&root(), QStringLiteral("settings_drawer_czech")).isEmpty());
}

TEST_F(SettingsFixture, TheArrowShowsWhileTheUpperRowsCanScrollOnAndTheCloseButtonClosesTheDrawer) {
    // The window is made low enough that the upper rows do not fit and the scroll bar gets a
    // range.
    root().resize(1000, 560);
    auto *drawer = openDrawer();
    ScrollableWithHint *upper = drawer->upperRows();
    QScrollBar *bar = upper->scrollArea()->verticalScrollBar();
    ASSERT_TRUE(test::waitUntil([&] { return bar->maximum() > 0 && upper->hasMoreBelow(); }));
    // The arrow allows a small remainder: with 8 px left to scroll it is hidden, with 9 px it
    // shows.
    bar->setValue(bar->maximum() - 8);
    EXPECT_FALSE(upper->hasMoreBelow());
    bar->setValue(bar->maximum() - 9);
    EXPECT_TRUE(upper->hasMoreBelow());
    // The arrow lies over the rows, so mouse events must pass through it or the row beneath could
    // not be clicked.
    EXPECT_TRUE(upper->arrow()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(ScrollableWithHint::moreBelow(0, 0));

    // At this height all the upper rows fit, the range falls to zero and the arrow has nothing to
    // point to.
    root().resize(1000, 1200);
    ASSERT_TRUE(test::waitUntil([&] { return bar->maximum() == 0; }));
    EXPECT_FALSE(upper->hasMoreBelow());

    drawer->closeButton()->click();
    // A closed drawer may already be gone from the list or may still be in it marked as dismissed;
    // both count as closed.
    EXPECT_TRUE(root().overlays()->overlays().isEmpty() ||
                root().overlays()->overlays().front()->isDismissed());
}

TEST_F(SettingsFixture, TheAppLockIsOnlyStoredOnceTheSystemVerifiedTheUser) {
    auto *drawer = openDrawer();
    const SettingsUi at = ui(drawer);

    // A device that supports nothing gets a notice, and the user is not asked to verify at all.
    verification->deviceSupported = false;
    verification->biometrics = false;
    test::waitFor(SettingsDialogHelper::applyBiometric(at, services(), true));
    EXPECT_EQ(notice(), QStringLiteral("This device does not support biometric authentication."));
    EXPECT_FALSE(settings().biometricEnabled().get());
    EXPECT_FALSE(prefs->getBool(QStringLiteral("biometric_enabled")).value_or(false));
    EXPECT_FALSE(verification->calls.contains(QStringLiteral("authenticate")));

    verification->deviceSupported = true;
    verification->biometrics = true;
    // The user is asked this time and refused. Nothing may be written, not even a false, so the
    // test looks for the key itself.
    verification->userVerified = false;
    test::waitFor(SettingsDialogHelper::applyBiometric(at, services(), true));
    EXPECT_FALSE(settings().biometricEnabled().get());
    EXPECT_FALSE(prefs->contains(QStringLiteral("biometric_enabled")));

    verification->userVerified = true;
    test::waitFor(SettingsDialogHelper::applyBiometric(at, services(), true));
    EXPECT_TRUE(settings().biometricEnabled().get());
    EXPECT_EQ(prefs->getBool(QStringLiteral("biometric_enabled")), true);

    // The record is emptied so that it shows just what switching off does. The device is also made
    // unsupported: a lock that is already on must still come off when verification is no longer
    // possible.
    verification->calls.clear();
    verification->deviceSupported = false;
    test::waitFor(SettingsDialogHelper::applyBiometric(at, services(), false));
    EXPECT_FALSE(settings().biometricEnabled().get());
    EXPECT_EQ(prefs->getBool(QStringLiteral("biometric_enabled")), false);
    EXPECT_TRUE(verification->calls.isEmpty()) << "switching off asks nothing";
}

// Where the computer checks the login password, the lock is offered where
// that check answers, and is turned on only once the password typed for it
// was accepted: a lock whose password this computer refuses (a wrong one,
// an account whose password is locked) would lock the user out.
TEST_F(SettingsFixture, WhereThePasswordIsCheckedTheAppLockNeedsItOnceBeforeItIsOn) {
    auto *drawer = openDrawer();
    const SettingsUi at = ui(drawer);
    // Switches the fake from biometrics to a typed password, which makes applyBiometric() open a
    // LoginPasswordDialog instead of asking the system directly.
    verification->verificationKind = platform::VerificationKind::password;
    verification->biometrics = false;
    verification->password = QStringLiteral("jaro2026");

    // A system that cannot check the password gives the same notice as missing biometrics, and no
    // dialog opens.
    verification->deviceSupported = false;
    test::waitFor(SettingsDialogHelper::applyBiometric(at, services(), true));
    EXPECT_EQ(notice(), QStringLiteral("This device does not support biometric authentication."));
    EXPECT_EQ(topDialog<LoginPasswordDialog>(), nullptr) << "a password nothing can check was asked for";
    EXPECT_FALSE(prefs->contains(QStringLiteral("biometric_enabled")));
    verification->deviceSupported = true;

    struct Case {
        const char *name;
        // None: the dialog is closed without confirming.
        std::optional<QString> typed;
        // The check of the typed password cannot run (PAM failed).
        QString failure;
        // The expected end of the case. An empty notice means that none may be shown.
        bool lockOn;
        QString notice;
    };
    const QString staysOff = QStringLiteral("The password was not accepted. The app lock stays off.");
    // The accepted password comes last because it stores the preference, and each round begins by
    // checking that the key is still absent.
    const Case cases[] = {
        {"closed without a password", std::nullopt, {}, false, {}},
        {"a wrong password", QStringLiteral("leto2025"), {}, false, staysOff},
        {"a check that fails", QStringLiteral("jaro2026"), QStringLiteral("PAM could not check the password"), false,
         staysOff},
        {"the right password", QStringLiteral("jaro2026"), {}, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The notice of the round before would end the wait below at once and be taken for this
        // round's answer, so it is cleared away first.
        for (Overlay *overlay : root().overlays()->overlays())
            if (overlay->kind() == Overlay::Kind::snackbar) overlay->dismiss();
        verification->calls.clear();
        verification->passwordsTried.clear();
        verification->failure.clear();
        // The task is finished while the dialog is still open. The answer to the typed password
        // comes later, from the dialog, and is waited for separately.
        test::waitFor(SettingsDialogHelper::applyBiometric(at, services(), true));
        EXPECT_FALSE(prefs->contains(QStringLiteral("biometric_enabled"))) << "turned on before the password";
        auto *dialog = topDialog<LoginPasswordDialog>();
        ASSERT_NE(dialog, nullptr) << "no password asked for";
        EXPECT_EQ(dialog->title()->text(), QStringLiteral("Turn on the app lock"));
        EXPECT_EQ(dialog->field()->echoMode(), QLineEdit::Password);
        if (!c.typed) {
            // Closing the dialog is not a wrong password: nothing is checked, nothing is stored
            // and no notice appears.
            dialog->dismiss();
            QCoreApplication::processEvents();
            EXPECT_FALSE(verification->calls.contains(QStringLiteral("authenticateWithPassword")));
        } else {
            // The failure is set after the dialog has opened, so it strikes the check of the
            // password and not the support question asked before it.
            verification->failure = c.failure;
            dialog->field()->setText(*c.typed);
            dialog->confirmButton()->click();
            // Each outcome leaves one of two traces, the lock turned on or a notice, so waiting
            // for either ends the wait for a right, wrong or failed check alike.
            ASSERT_TRUE(test::waitUntil([&] {
                return settings().biometricEnabled().get() || !notice().isEmpty();
            })) << "the typed password was never answered";
            EXPECT_EQ(verification->passwordsTried, QStringList{*c.typed}) << "the password was not checked once";
        }
        EXPECT_EQ(settings().biometricEnabled().get(), c.lockOn);
        EXPECT_EQ(prefs->getBool(QStringLiteral("biometric_enabled")).value_or(false), c.lockOn);
        EXPECT_EQ(notice(), c.notice);
    }
}

TEST_F(SettingsFixture, TheAppLockDialogReportsDoneOnlyAndTheDrawerGoesNoticeless) {
    auto *drawer = openDrawer();
    Overlay *overlay = SettingsDialogHelper::showBiometricDialog(ui(drawer), services());
    auto *dialog = qobject_cast<BiometricDialog *>(overlay->content());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title()->text(), QStringLiteral("Security"));
    EXPECT_FALSE(dialog->toggle()->isChecked());
    // Moving the switch alone asks nothing of the system. The change takes effect with the Done
    // button, so a press near the overlay's corner, outside the dialog, drops it.
    dialog->toggle()->click();
    EXPECT_FALSE(test::saveScreenshot(&root(), QStringLiteral("settings_app_lock")).isEmpty());
    test::mousePress(overlay, QPoint(3, 3));
    EXPECT_TRUE(overlay->isDismissed());
    EXPECT_TRUE(verification->calls.isEmpty()) << "a tap outside drops the change";

    // With the drawer gone, the notice is not shown.
    verification->deviceSupported = false;
    // The dialog is opened while the drawer is visible and the drawer is hidden before Done, so
    // the refusal arrives when there is no drawer left to report to.
    overlay = SettingsDialogHelper::showBiometricDialog(ui(drawer), services());
    dialog = qobject_cast<BiometricDialog *>(overlay->content());
    dialog->toggle()->click();
    drawer->hide();
    dialog->doneButton()->click();
    EXPECT_TRUE(overlay->isDismissed());
    // An absent notice proves little until the request has run. The test waits for the support
    // question and then runs the events once more, so a notice would have had time to appear.
    ASSERT_TRUE(test::waitUntil([&] { return verification->calls.contains(QStringLiteral("isDeviceSupported")); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(notice(), QString());
    EXPECT_FALSE(settings().biometricEnabled().get());
}

TEST_F(SettingsFixture, ScreenshotBlockingIsStoredOnOnlyWhereSomethingBlocks) {
    auto *drawer = openDrawer();
    const SettingsUi at = ui(drawer);
    // The argument says whether screenshots are allowed and the service takes whether to block
    // them, so false here becomes the true in blockingRequests.
    test::waitFor(SettingsDialogHelper::applyScreenshotsAllowed(at, services(), false));
    EXPECT_EQ(blockingRequests, (QList<bool>{true}));
    EXPECT_EQ(notice(), QStringLiteral("Screenshot blocking is not available on this system."));
    EXPECT_FALSE(settings().screenshotProtectionEnabled().get());
    // When blocking fails, false is written to the preference: what is stored is the state
    // reached, not the one asked for.
    EXPECT_EQ(prefs->getBool(QStringLiteral("screenshot_protection_enabled")), false);

    screenshotBlockingWorks = true;
    test::waitFor(SettingsDialogHelper::applyScreenshotsAllowed(at, services(), false));
    EXPECT_TRUE(settings().screenshotProtectionEnabled().get());
    EXPECT_EQ(prefs->getBool(QStringLiteral("screenshot_protection_enabled")), true);

    Overlay *overlay = SettingsDialogHelper::showScreenshotsDialog(at, services());
    auto *dialog = qobject_cast<ScreenshotsDialog *>(overlay->content());
    EXPECT_FALSE(dialog->toggle()->isChecked()) << "protection on shows screenshots not allowed";
    EXPECT_FALSE(test::saveScreenshot(&root(), QStringLiteral("settings_screenshots")).isEmpty());
    // The switch goes from not allowed to allowed, which turns the protection off and sends false
    // to the blocking service.
    dialog->toggle()->click();
    dialog->doneButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !settings().screenshotProtectionEnabled().get(); }));
    EXPECT_EQ(prefs->getBool(QStringLiteral("screenshot_protection_enabled")), false);
    EXPECT_EQ(blockingRequests.last(), false);
}

TEST_F(SettingsFixture, MovingASwitchTwiceReportsTheLastPositionOnce) {
    auto *drawer = openDrawer();
    Overlay *overlay = SettingsDialogHelper::showStatusPrivacyDialog(ui(drawer), services());
    auto *dialog = qobject_cast<StatusPrivacyDialog *>(overlay->content());
    EXPECT_TRUE(dialog->toggle()->isChecked());
    EXPECT_FALSE(test::saveScreenshot(&root(), QStringLiteral("settings_status_privacy")).isEmpty());
    // Two clicks bring the switch back to on. Done still reports that position, once, so a single
    // true is expected and no false from the step in between.
    dialog->toggle()->click();
    dialog->toggle()->click();
    dialog->doneButton()->click();
    EXPECT_EQ(privacyFrames, (QList<bool>{true}));
    EXPECT_EQ(prefs->getBool(QStringLiteral("status_sharing_enabled")), true);

    overlay = SettingsDialogHelper::showStatusPrivacyDialog(ui(drawer), services());
    dialog = qobject_cast<StatusPrivacyDialog *>(overlay->content());
    dialog->toggle()->click();
    dialog->doneButton()->click();
    EXPECT_EQ(privacyFrames, (QList<bool>{true, false}));
    EXPECT_FALSE(settings().statusSharingEnabled().get());
    EXPECT_EQ(prefs->getBool(QStringLiteral("status_sharing_enabled")), false);
}

// The switch is on before and stays untouched, so releasing the keyboard target has to come from
// Done itself and not from a changed value.
TEST_F(SettingsFixture, DoneInTheKeyboardDialogStoresTheSwitchAndReleasesTheFieldEvenUnchanged) {
    settings().customKeyboardEnabled().apply(true);
    auto *drawer = openDrawer();
    QWidget field;
    TextEditingController controller;
    // Makes a field active, so that the null controller after Done shows it was released.
    keyboardTarget->setActive(&controller, &field);
    Overlay *overlay = SettingsDialogHelper::showCustomKeyboardDialog(ui(drawer), services());
    auto *dialog = qobject_cast<CustomKeyboardDialog *>(overlay->content());
    ASSERT_NE(dialog, nullptr);
    button(dialog, QStringLiteral("Done"))->click();
    EXPECT_EQ(keyboardTarget->controller(), nullptr);
    EXPECT_TRUE(settings().customKeyboardEnabled().get());
}

TEST_F(SettingsFixture, StartAtLoginShowsTheSystemsStateAndTogglingTwiceComesBack) {
    auto *drawer = openDrawer();
    // This helper returns a task, unlike the other dialogs here, and hands out the overlay when
    // the task is done.
    Overlay *overlay = test::waitFor(SettingsDialogHelper::showLaunchAtStartupDialog(ui(drawer), services()));
    auto *dialog = qobject_cast<LaunchAtStartupDialog *>(overlay->content());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title()->text(), QStringLiteral("Start at login"));
    EXPECT_FALSE(dialog->toggle()->isChecked());

    // The switch applies at once, without Done. isApplying() covers the time until the system has
    // answered, and the switch is read after that.
    dialog->toggle()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !dialog->isApplying(); }));
    EXPECT_TRUE(dialog->toggle()->isChecked());
    // Asking the autostart entry itself checks the system's state, not just the position of the
    // switch.
    EXPECT_TRUE(test::waitFor(autostart->isEnabled()));
    EXPECT_FALSE(test::saveScreenshot(&root(), QStringLiteral("settings_start_at_login")).isEmpty());

    dialog->toggle()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !dialog->isApplying(); }));
    EXPECT_FALSE(dialog->toggle()->isChecked());
    EXPECT_FALSE(test::waitFor(autostart->isEnabled()));

    // A system that refuses leaves the switch where it was.
    QFile::remove(autostart->entryPath());
    QDir(tempPath(QStringLiteral("config"))).removeRecursively();
    // A plain file now stands where the config folder was. No folder can be made under that name,
    // so writing the entry fails and the switch has to stay off.
    QFile blocker(tempPath(QStringLiteral("config")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    dialog->toggle()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !dialog->isApplying(); }));
    EXPECT_FALSE(dialog->toggle()->isChecked());

    dialog->doneButton()->click();
    EXPECT_TRUE(overlay->isDismissed());
}

TEST_F(SettingsFixture, TheAppearanceDialogAppliesEachPickAtOnce) {
    auto *drawer = openDrawer();
    Overlay *overlay = SettingsDialogHelper::pickTheme(ui(drawer), services());
    auto *dialog = qobject_cast<ThemeSelectionDialog *>(overlay->content());
    ASSERT_NE(dialog, nullptr);
    // No Done button is pressed in this test: each pick reaches the settings and the preferences
    // directly. The theme is stored by its number, so gold has to keep the 6, or themes saved
    // earlier would change.
    dialog->findChild<QRadioButton *>(QStringLiteral("networkTheme6"))->click();
    EXPECT_EQ(settings().networkTheme().get(), NetworkTheme::gold);
    EXPECT_EQ(prefs->getInt(QStringLiteral("network_theme_ordinal")), 6);
    // Position 4 of the slider stands for a scale of 1.2.
    dialog->findChild<QSlider *>(QStringLiteral("fontScaleSlider"))->setValue(4);
    EXPECT_DOUBLE_EQ(settings().fontScale().get(), 1.2);
    EXPECT_EQ(prefs->getDouble(QStringLiteral("font_scale")), 1.2);
}

TEST_F(SettingsFixture, DeletingAllDataClosesTheDialogFirstAndCancelDeletesNothing) {
    auto *drawer = openDrawer();
    Overlay *overlay = SettingsDialogHelper::confirmNukeData(ui(drawer), services());
    auto *dialog = qobject_cast<NukeDataDialog *>(overlay->content());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title()->text(), QStringLiteral("Delete everything?"));
    EXPECT_FALSE(test::saveScreenshot(&root(), QStringLiteral("settings_delete_all")).isEmpty());
    // Cancel closes the dialog, and the wipe service is not called.
    dialog->cancelButton()->click();
    EXPECT_TRUE(overlay->isDismissed());
    EXPECT_EQ(nukeCount, 0);

    overlay = SettingsDialogHelper::confirmNukeData(ui(drawer), services());
    dialog = qobject_cast<NukeDataDialog *>(overlay->content());
    bool closedFirst = false;
    auto s = services();
    // The lambda holds the overlay variable by reference and reads it when the wipe starts. By
    // then it points to the dialog opened last, so closedFirst tells whether that one was
    // dismissed before the deletion began.
    s.nukeAllMessagesAndMedia = [&] {
        closedFirst = overlay->isDismissed();
        ++nukeCount;
        return test::SettingsFixture::services().nukeAllMessagesAndMedia();
    };
    overlay->dismiss();
    overlay = SettingsDialogHelper::confirmNukeData(ui(drawer), s);
    dialog = qobject_cast<NukeDataDialog *>(overlay->content());
    dialog->confirmButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !notice().isEmpty(); }));
    EXPECT_TRUE(closedFirst);
    // The lambda counts once and the fixture's own service it passes on to counts again, so the
    // number is more than one for a single click.
    EXPECT_GE(nukeCount, 1);
    EXPECT_EQ(notice(), QStringLiteral("All data has been deleted."));
}

// Files left by the wipe are named until the user has read them: a folder
// the program may not write keeps all of its files, and the notice names
// the first few and where the others are.
TEST_F(SettingsFixture, DeletingAllDataNamesTheCachedFilesThatStayedUntilTheUserIsDone) {
    // Seven files in one folder and one in another make eight. The notice names the first five, m0
    // to m4, and sums up the other three, m5, m6 and the profile photo, by their count and their
    // two folders.
    for (int i = 0; i < 7; ++i) filesLeftByWipe.append(QStringLiteral("/data/velorin/media_cache/m%1__0.jpg").arg(i));
    filesLeftByWipe.append(QStringLiteral("/data/velorin/media_cache/profile_photos/420111.jpg"));
    auto *drawer = openDrawer();
    Overlay *overlay = SettingsDialogHelper::confirmNukeData(ui(drawer), services());
    qobject_cast<NukeDataDialog *>(overlay->content())->confirmButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !notice().isEmpty(); }));
    EXPECT_EQ(notice().toStdString(), "All data has been deleted except these cached files, which could not be "
                                      "deleted; you can delete them yourself:\n"
                                      "/data/velorin/media_cache/m0__0.jpg\n"
                                      "/data/velorin/media_cache/m1__0.jpg\n"
                                      "/data/velorin/media_cache/m2__0.jpg\n"
                                      "/data/velorin/media_cache/m3__0.jpg\n"
                                      "/data/velorin/media_cache/m4__0.jpg\n"
                                      "Further files not listed: 3 (in /data/velorin/media_cache, "
                                      "/data/velorin/media_cache/profile_photos)");
    EXPECT_FALSE(test::saveScreenshot(&root(), QStringLiteral("settings_delete_all_files_left")).isEmpty());
    // The notice is the overlay opened last, and its OK button is what takes it away. Without the
    // button the notice would not be the lasting kind this test is about.
    auto *ok = button(root().overlays()->overlays().constLast(), QStringLiteral("OK"));
    ASSERT_NE(ok, nullptr) << "the notice goes before the paths can be read";
    ok->click();
    EXPECT_TRUE(notice().isEmpty());
}

TEST_F(SettingsFixture, SigningOutAsksFirstAndClosesTheDrawerAfterwards) {
    auto *drawer = openDrawer();
    drawer->item(QStringLiteral("Sign out"))->tap();
    auto *dialog = topDialog<AlertDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title()->text(), QStringLiteral("Sign out?"));
    EXPECT_FALSE(test::saveScreenshot(&root(), QStringLiteral("settings_sign_out")).isEmpty());
    // Cancelling leaves the session alone and the drawer open, so the same drawer can be used for
    // the second try.
    dialog->findChild<QPushButton *>(QStringLiteral("cancelSignOut"))->click();
    EXPECT_EQ(logoutCount, 0);
    EXPECT_TRUE(drawer->isVisible());

    drawer->item(QStringLiteral("Sign out"))->tap();
    topDialog<AlertDialog>()->findChild<QPushButton *>(QStringLiteral("confirmSignOut"))->click();
    // The counter rises when the sign-out is called and the drawer closes after that, so the wait
    // needs both conditions.
    ASSERT_TRUE(test::waitUntil([&] { return logoutCount == 1 && !drawer->isVisible(); }));
}

TEST_F(SettingsFixture, TheLowerRowsOpenTheirPagesAndDialogs) {
    int archived = 0;
    SettingsDrawerContent::Pages pages;
    // The drawer does not know its pages but calls a builder for them. This one counts its calls
    // and returns an empty widget, so the test needs no real page.
    pages.archived = [&]() -> QWidget * {
        ++archived;
        return new QWidget;
    };
    // The depth is taken before the tap and compared as a difference, so the test does not depend
    // on how many pages the window starts with.
    const qsizetype pagesBefore = root().navigator()->depth();
    auto *drawer = new SettingsDrawerContent(services(), root(), AppLocalizationsEn(), pages);
    Overlay *shown = root().overlays()->openDrawer(drawer, 400);
    drawer->item(QStringLiteral("Archived"))->tap();
    EXPECT_EQ(archived, 1);
    EXPECT_EQ(root().navigator()->depth(), pagesBefore + 1);
    // The page lies below the overlays: the drawer must not stay over it.
    EXPECT_TRUE(shown->isDismissed());

    // The first drawer was dismissed when the page opened, so the dialog rows need a new one.
    drawer = new SettingsDrawerContent(services(), root(), AppLocalizationsEn(), pages);
    root().overlays()->openDrawer(drawer, 400);

    drawer->item(QStringLiteral("Terms and privacy"))->tap();
    auto *terms = topDialog<TermsDialog>();
    ASSERT_NE(terms, nullptr);
    EXPECT_EQ(terms->scrollArea()->height(), TermsDialog::kContentHeight);
    EXPECT_FALSE(test::saveScreenshot(&root(), QStringLiteral("settings_terms")).isEmpty());
    // The terms are closed before the next row is tapped, so that the dialog found on top
    // afterwards is the one this tap opened.
    terms->gotItButton()->click();
    drawer->item(QStringLiteral("Support development"))->tap();
    ASSERT_NE(topDialog<SupportDialog>(), nullptr);
    EXPECT_FALSE(test::saveScreenshot(&root(), QStringLiteral("settings_support")).isEmpty());
}

} // namespace
} // namespace velorin
