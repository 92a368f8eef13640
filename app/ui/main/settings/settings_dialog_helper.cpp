/*
 * Opens the dialogs behind the settings entries and carries out what the user decides in them.
 * Each opening method gives null without an overlay host. The callbacks copy what they need,
 * because they run after the method that made them has returned; slow work runs in coroutines that
 * take their arguments by value for the same reason and are started with detach(). The switch
 * dialogs only report a position: the apply methods store it, after whatever check it needs, and
 * tell the user of a failure through SettingsUi::notify().
 */
#include "ui/main/settings/settings_dialog_helper.h"

#include "composition/providers/ui_providers.h"
#include "core/security/biometric_lock.h"
#include "core/utils/async.h"
#include "core/utils/log.h"
#include "data/services/custom_keyboard_target.h"
#include "infra/desktop/launch_at_startup.h"
#include "l10n/files_left_texts.h"
#include "l10n/start_screen_texts.h"
#include "ui/components/dialogs/alert_dialog.h"
#include "ui/components/dialogs/custom_keyboard_dialog.h"
#include "ui/components/dialogs/theme_selection_dialog.h"
#include "ui/components/files_left_text.h"
#include "ui/components/overlay.h"
#include "ui/components/overlay_host.h"
#include "ui/main/settings/launch_at_startup_dialog.h"
#include "ui/main/settings/privacy_dialogs.h"
#include "ui/main/settings/profile_editor_dialog.h"
#include "ui/theme/theme_constants.h"

#include <QFrame>
#include <QPushButton>

#include <exception>

namespace velorin {

namespace {
constexpr const char *kTag = "[Velorin settings]";
constexpr double kBodyPx = 14;
} // namespace

bool SettingsUi::drawerShown() const {
    return drawer && drawer->isVisible();
}

void SettingsUi::notify(const QString &text, bool untilDismissed) const {
    // A message that comes while the drawer is hidden or gone is dropped, not kept for later.
    if (!drawerShown() || !overlays) return;
    Snackbar snackbar;
    snackbar.text = text;
    if (untilDismissed) {
        snackbar.persistent = true;
        snackbar.actionLabel = files_left_texts::kOk.in(strings);
    }
    overlays->showSnackbar(snackbar);
}

Overlay *SettingsDialogHelper::showBiometricDialog(const SettingsUi &ui, const SettingsServices &services) {
    if (!ui.overlays) return nullptr;
    auto onDone = [ui, services](bool enabled) { detach(applyBiometric(ui, services, enabled), kTag); };
    auto *dialog = new BiometricDialog(services.settings->biometricEnabled().get(), onDone, *ui.typography, ui.strings);
    return dialog->showIn(*ui.overlays);
}

// Turning the lock off skips the whole block and is stored directly. Turning it on first asks
// whether the device can verify the user, then has the user verified; the setting is written only
// after both. Where the login password is used, the second half happens in enableWithPassword(),
// so this coroutine ends without storing anything.
QCoro::Task<void> SettingsDialogHelper::applyBiometric(SettingsUi ui, SettingsServices services, bool enabled) {
    if (enabled) {
        auto lock = services.biometricLock;
        // Where the computer checks the login password, the lock needs that
        // check to answer, not a fingerprint or face reader.
        const bool password = lock->checksPassword();
        bool supported = false;
        if (password) {
            auto answers = co_await lock->canVerifyUser();
            supported = answers;
        } else {
            auto biometrics = co_await lock->isDeviceSupported();
            supported = biometrics;
        }
        if (!supported) {
            ui.notify(ui.strings.tr2(QStringLiteral("This device does not support biometric authentication."),
                                     QStringLiteral("Toto zařízení nepodporuje biometrické ověření.")));
            co_return;
        }
        if (password) {
            // Only opens the dialog. The setting stays as it is until the password entered there
            // has been accepted, and closing the dialog leaves it so.
            askLoginPassword(ui, services);
            co_return;
        }
        auto verified = co_await lock->authenticate();
        // A refused check ends without a notice and leaves the setting unchanged.
        if (!verified) co_return;
    }
    services.settings->biometricEnabled().apply(enabled);
}

Overlay *SettingsDialogHelper::askLoginPassword(const SettingsUi &ui, const SettingsServices &services) {
    if (!ui.overlays) return nullptr;
    // Runs only when a password was confirmed, so there is no case for a dialog closed in another
    // way.
    auto onEntered = [ui, services](QString password) {
        detach(enableWithPassword(ui, services, std::move(password)), kTag);
    };
    auto *dialog = new LoginPasswordDialog(onEntered, *ui.typography, ui.strings);
    return dialog->showIn(*ui.overlays);
}

QCoro::Task<void> SettingsDialogHelper::enableWithPassword(SettingsUi ui, SettingsServices services,
                                                           QString password) {
    // The lock opens with this password only: one this computer refuses
    // (a wrong one, or an account whose password is locked) would lock the
    // user out, so the lock stays off.
    auto lock = services.biometricLock;
    auto verified = co_await lock->authenticateWithPassword(std::move(password));
    if (!verified) {
        ui.notify(start_texts::kLockStaysOff.in(ui.strings));
        co_return;
    }
    services.settings->biometricEnabled().apply(true);
}

Overlay *SettingsDialogHelper::showScreenshotsDialog(const SettingsUi &ui, const SettingsServices &services) {
    if (!ui.overlays) return nullptr;
    auto onDone = [ui, services](bool allowed) { detach(applyScreenshotsAllowed(ui, services, allowed), kTag); };
    // The dialog speaks of allowing, the setting of protecting, so the value is turned round here
    // and back in applyScreenshotsAllowed(). Protection on shows the switch off; leaving it off
    // reports allowed = false, which becomes blocking = true.
    const bool allowed = !services.settings->screenshotProtectionEnabled().get();
    auto *dialog = new ScreenshotsDialog(allowed, onDone, *ui.typography, ui.strings);
    return dialog->showIn(*ui.overlays);
}

// Asks the system first and stores second, so that the stored value follows what was really
// achieved.
QCoro::Task<void> SettingsDialogHelper::applyScreenshotsAllowed(SettingsUi ui, SettingsServices services,
                                                                bool allowed) {
    const bool blocking = !allowed;
    auto setBlocking = services.setScreenshotBlocking;
    auto applied = co_await setBlocking(blocking);
    // Only a failure to turn blocking on counts here. When screenshots are being allowed, the
    // result is not looked at and false is stored below.
    if (blocking && !applied) {
        // Stored as on, the setting would promise a protection nothing gives.
        ui.notify(ui.strings.tr2(QStringLiteral("Screenshot blocking is not available on this system."),
                                 QStringLiteral("Blokování snímků obrazovky není na tomto systému dostupné.")));
        services.settings->screenshotProtectionEnabled().apply(false);
        co_return;
    }
    services.settings->screenshotProtectionEnabled().apply(blocking);
}

Overlay *SettingsDialogHelper::showStatusPrivacyDialog(const SettingsUi &ui, const SettingsServices &services) {
    if (!ui.overlays) return nullptr;
    // This decision needs no wait and shows no message, so the callback does without ui and
    // detach().
    auto onDone = [services](bool enabled) { applyStatusSharing(services, enabled); };
    auto *dialog =
        new StatusPrivacyDialog(services.settings->statusSharingEnabled().get(), onDone, *ui.typography, ui.strings);
    return dialog->showIn(*ui.overlays);
}

void SettingsDialogHelper::applyStatusSharing(const SettingsServices &services, bool enabled) {
    // Stored before it is sent, so the choice is kept whether or not a send function is set.
    services.settings->statusSharingEnabled().apply(enabled);
    // Without a connection the stored value reaches the server with the next
    // registration.
    if (services.sendPrivacyStatus) services.sendPrivacyStatus(enabled);
}

Overlay *SettingsDialogHelper::showCustomKeyboardDialog(const SettingsUi &ui, const SettingsServices &services) {
    if (!ui.overlays) return nullptr;
    auto onChanged = [services](bool enabled) { applyCustomKeyboard(services, enabled); };
    return CustomKeyboardDialog::show(*ui.overlays, services.settings->customKeyboardEnabled().get(), onChanged,
                                      *services.settings, *ui.typography, ui.strings);
}

void SettingsDialogHelper::applyCustomKeyboard(const SettingsServices &services, bool enabled) {
    services.settings->customKeyboardEnabled().apply(enabled);
    // No field is fed until one next gains focus.
    if (enabled) services.keyboardTarget->forceClear();
}

// A coroutine, unlike the other opening methods, because the current state has to be asked for
// first.
QCoro::Task<Overlay *> SettingsDialogHelper::showLaunchAtStartupDialog(SettingsUi ui, SettingsServices services) {
    auto facility = services.launchAtStartup;
    auto enabled = co_await facility->isEnabled();
    if (!ui.overlays) co_return nullptr;
    // The dialog is given the facility itself along with the answer, so no callback of this class
    // is involved in the change.
    auto *dialog = new LaunchAtStartupDialog(facility, enabled, *ui.typography, ui.strings);
    Overlay *overlay = dialog->showIn(*ui.overlays);
    co_return overlay;
}

Overlay *SettingsDialogHelper::pickTheme(const SettingsUi &ui, const SettingsServices &services) {
    if (!ui.overlays) return nullptr;
    auto settings = services.settings;
    // A snapshot for the dialog to start from. Later changes do not come back through it but
    // through the callbacks below.
    ThemeChoices current;
    current.theme = settings->networkTheme().get();
    current.wallpaper = settings->appWallpaper().get();
    current.myBubbleColor = settings->myBubbleColor().get();
    current.otherBubbleColor = settings->otherBubbleColor().get();
    current.fontScale = settings->fontScale().get();
    ThemeChoiceCallbacks callbacks;
    // Each callback stores one value as soon as it is called, so one choice does not rewrite the
    // other settings. They hold only settings, not the whole of services.
    callbacks.onThemeChanged = [settings](NetworkTheme theme) { settings->networkTheme().apply(theme); };
    callbacks.onWallpaperChanged = [settings](const AppWallpaper &wallpaper) {
        settings->appWallpaper().apply(wallpaper);
    };
    callbacks.onMyBubbleColorChanged = [settings](const QColor &color) { settings->myBubbleColor().apply(color); };
    callbacks.onOtherBubbleColorChanged = [settings](const QColor &color) {
        settings->otherBubbleColor().apply(color);
    };
    callbacks.onFontScaleChanged = [settings](double scale) { settings->fontScale().apply(scale); };
    return ThemeSelectionDialog::show(*ui.overlays, current, callbacks, *ui.typography, ui.strings);
}

Overlay *SettingsDialogHelper::confirmNukeData(const SettingsUi &ui, const SettingsServices &services) {
    if (!ui.overlays) return nullptr;
    auto *dialog =
        new NukeDataDialog([ui, services] { detach(nukeData(ui, services), kTag); }, *ui.typography, ui.strings);
    return dialog->showIn(*ui.overlays);
}

QCoro::Task<void> SettingsDialogHelper::nukeData(SettingsUi ui, SettingsServices services) {
    auto nuke = services.nukeAllMessagesAndMedia;
    // The result lists the files that could not be deleted, so an empty list means complete
    // success.
    auto filesLeft = co_await nuke();
    if (filesLeft.isEmpty()) {
        ui.notify(
            ui.strings.tr2(QStringLiteral("All data has been deleted."), QStringLiteral("Všechna data byla smazána.")));
        co_return;
    }
    // Paths take a while to read and to copy: the notice waits for the user.
    const QString lead = files_left_texts::kAfterDeletingAllData.in(ui.strings);
    ui.notify(FilesLeftText::describe(ui.strings, lead, filesLeft), true);
}

Overlay *SettingsDialogHelper::confirmLogout(const SettingsUi &ui, const SettingsServices &services) {
    if (!ui.overlays) return nullptr;
    auto *dialog =
        new AlertDialog(ui.strings.tr2(QStringLiteral("Sign out?"), QStringLiteral("Odhlásit se?")), *ui.typography);
    dialog->setObjectName(QStringLiteral("signOutDialog"));
    dialog->addText(ui.strings.tr2(QStringLiteral("The app will be wiped and signed out. You will have to sign in "
                                                  "again to use it."),
                                   QStringLiteral("Aplikace bude vymazána a odhlášena. Pro opětovné použití se budete "
                                                  "muset znovu přihlásit.")),
                    kBodyPx, 0.7);
    auto *cancel = dialog->addTextButton(ui.strings.tr2(QStringLiteral("Cancel"), QStringLiteral("Zrušit")));
    cancel->setObjectName(QStringLiteral("cancelSignOut"));
    // Cancel is tied to dismiss() alone and so has no effect on the session.
    QObject::connect(cancel, &QPushButton::clicked, dialog, &AlertDialog::dismiss);
    auto *confirm = dialog->addTextButton(ui.strings.tr2(QStringLiteral("Sign out"), QStringLiteral("Odhlásit")));
    confirm->setObjectName(QStringLiteral("confirmSignOut"));
    // name() gives the colour as #rrggbb, a form style sheets accept; the alpha part is left out.
    confirm->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(QColor::fromRgba(kErrorColor).name()));
    // The dialog is told to close before the sign-out starts, so it does not stay open for the
    // length of the work. A failure is therefore reported by a notice, not in the dialog.
    QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog, ui, services] {
        dialog->dismiss();
        detach(logout(ui, services), kTag);
    });
    Overlay *overlay = dialog->showIn(*ui.overlays);
    // The frame is reached through the overlay, which showIn() returns, so its colour can be set
    // only now. The selector names the property because QLabel is a QFrame too: a plain QFrame
    // rule would colour the dialog's texts as well.
    overlay->frame()->setStyleSheet(QStringLiteral("QFrame[overlay=\"dialog\"] { background-color: %1; }")
                                        .arg(QColor::fromRgba(kRaisedSurface).name()));
    return overlay;
}

QCoro::Task<void> SettingsDialogHelper::logout(SettingsUi ui, SettingsServices services) {
    auto signOut = services.logout;
    // The task is detached, so nobody else would tell the user of an error. It is caught here,
    // logged and shown.
    try {
        co_await signOut();
    } catch (const std::exception &error) {
        logTagged(kTag) << "sign out failed:" << error.what();
        ui.notify(ui.strings.tr2(QStringLiteral("Error: "), QStringLiteral("Chyba: ")) + QString::fromUtf8(error.what()));
        // Leaves the drawer open: notify() shows its message only while the drawer is visible, and
        // the user can try again from there.
        co_return;
    }
    // Reached only after a successful sign-out. Both the drawer and the function that closes it
    // can be absent, and then there is nothing to close.
    if (ui.drawer && ui.closeDrawer) ui.closeDrawer();
}

Overlay *SettingsDialogHelper::editProfile(const SettingsUi &ui, const SettingsServices &services) {
    if (!ui.overlays) return nullptr;
    // The editor receives ui and services themselves and does its own uploading, storing and error
    // reporting, so no callback or apply method belongs to it here.
    auto *dialog = new ProfileEditorDialog(ui, services);
    return dialog->showIn(*ui.overlays);
}

} // namespace velorin
