#pragma once

#include "l10n/app_localizations.h"
#include "ui/main/settings/settings_services.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;

namespace velorin {

class Overlay;
class OverlayHost;
class Typography;

// Where the settings show their dialogs and notices.
struct SettingsUi {
    QPointer<OverlayHost> overlays;
    Typography *typography = nullptr;
    AppLocalizations strings = AppLocalizationsEn();
    // The drawer that started an operation: its notices are shown only while
    // it is shown.
    QPointer<QWidget> drawer;
    // Closes the drawer (after signing out).
    std::function<void()> closeDrawer;

    bool drawerShown() const;
    // A short notice, while the drawer is shown; `untilDismissed` keeps it
    // until the user presses its "OK".
    void notify(const QString &text, bool untilDismissed = false) const;
};

// The operations behind the rows of the settings drawer: each shows the
// dialog of one setting with its current value and applies the user's
// choice: the preference first, then the setting the program watches, then
// what the server or the system must learn. Each answers the dialog's
// overlay (null when it could not be shown).
class SettingsDialogHelper {
public:
    SettingsDialogHelper() = delete;

    static Overlay *showBiometricDialog(const SettingsUi &ui, const SettingsServices &services);
    static Overlay *showScreenshotsDialog(const SettingsUi &ui, const SettingsServices &services);
    static Overlay *showStatusPrivacyDialog(const SettingsUi &ui, const SettingsServices &services);
    static Overlay *showCustomKeyboardDialog(const SettingsUi &ui, const SettingsServices &services);
    static Overlay *pickTheme(const SettingsUi &ui, const SettingsServices &services);
    static Overlay *confirmNukeData(const SettingsUi &ui, const SettingsServices &services);
    static Overlay *confirmLogout(const SettingsUi &ui, const SettingsServices &services);
    static Overlay *editProfile(const SettingsUi &ui, const SettingsServices &services);
    // Asks the system for the current state before it shows anything.
    static QCoro::Task<Overlay *> showLaunchAtStartupDialog(SettingsUi ui, SettingsServices services);

    // What each dialog's choice does; exposed for the dialogs' callers.
    static QCoro::Task<void> applyBiometric(SettingsUi ui, SettingsServices services, bool enabled);
    // Where the computer checks the login password: asks for it once, and
    // turns the lock on only when it is accepted.
    static Overlay *askLoginPassword(const SettingsUi &ui, const SettingsServices &services);
    static QCoro::Task<void> enableWithPassword(SettingsUi ui, SettingsServices services, QString password);
    static QCoro::Task<void> applyScreenshotsAllowed(SettingsUi ui, SettingsServices services, bool allowed);
    static void applyStatusSharing(const SettingsServices &services, bool enabled);
    static void applyCustomKeyboard(const SettingsServices &services, bool enabled);
    static QCoro::Task<void> nukeData(SettingsUi ui, SettingsServices services);
    static QCoro::Task<void> logout(SettingsUi ui, SettingsServices services);
};

} // namespace velorin
