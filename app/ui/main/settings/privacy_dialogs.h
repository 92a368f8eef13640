#pragma once

#include "l10n/app_localizations.h"
#include "ui/components/dialogs/alert_dialog.h"

#include <functional>
#include <string_view>

class QLineEdit;
class QPushButton;

namespace velorin {

class ToggleSwitch;

// What a switch dialog shows.
struct SwitchDialogTexts {
    QString title;
    // The Material icon drawn in front of the label.
    std::string_view icon;
    QString label;
    // A small grey note under the row; none when empty.
    QString note;
};

// A dialog with one switch that only collects the user's decision: "Done"
// reports the switch's position (once) and closes; closing it any other way
// reports nothing.
class SwitchDialog : public AlertDialog {
    Q_OBJECT
public:
    SwitchDialog(const SwitchDialogTexts &texts, bool initial, std::function<void(bool)> onDone,
                 Typography &typography, AppLocalizations strings, QWidget *parent = nullptr);

    ToggleSwitch *toggle() const { return m_switch; }
    QPushButton *doneButton() const { return m_done; }
    bool value() const { return m_value; }

private:
    bool m_value;
    std::function<void(bool)> m_onDone;
    ToggleSwitch *m_switch;
    QPushButton *m_done;
};

// Whether the user's online status is shared.
class StatusPrivacyDialog : public SwitchDialog {
    Q_OBJECT
public:
    StatusPrivacyDialog(bool statusEnabled, std::function<void(bool)> onDone, Typography &typography,
                        AppLocalizations strings, QWidget *parent = nullptr);
};

// Whether the app lock (the system's user verification) is on.
class BiometricDialog : public SwitchDialog {
    Q_OBJECT
public:
    BiometricDialog(bool enabled, std::function<void(bool)> onDone, Typography &typography, AppLocalizations strings,
                    QWidget *parent = nullptr);
};

// Asks once for the user's login password before the app lock is turned on,
// where the computer verifies the user by that password. "Confirm" (or
// Enter) closes the dialog and hands the password over; closing it any other
// way hands nothing over, and the lock stays off.
class LoginPasswordDialog : public AlertDialog {
    Q_OBJECT
public:
    LoginPasswordDialog(std::function<void(QString password)> onEntered, Typography &typography,
                        AppLocalizations strings, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QPushButton *confirmButton() const { return m_confirm; }

private:
    void confirm();

    std::function<void(QString password)> m_onEntered;
    QLineEdit *m_field;
    QPushButton *m_confirm;
};

// Whether screenshots and screen recording are allowed: the inverse of the
// stored protection.
class ScreenshotsDialog : public SwitchDialog {
    Q_OBJECT
public:
    ScreenshotsDialog(bool allowed, std::function<void(bool)> onDone, Typography &typography,
                      AppLocalizations strings, QWidget *parent = nullptr);
};

// The confirmation before every message is deleted: "Delete everything"
// closes the dialog first, then confirms; "Cancel" only closes.
class NukeDataDialog : public AlertDialog {
    Q_OBJECT
public:
    NukeDataDialog(std::function<void()> onConfirm, Typography &typography, AppLocalizations strings,
                   QWidget *parent = nullptr);

    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    QPushButton *m_confirm;
    QPushButton *m_cancel;
};

} // namespace velorin
