#pragma once

#include "l10n/app_localizations.h"
#include "ui/components/dialogs/alert_dialog.h"

#include <qcoro/qcorotask.h>

#include <memory>

class QPushButton;

namespace velorin {

class LaunchAtStartup;
class ToggleSwitch;

// "Start at login": a switch that turns the system's start at login on or
// off the moment it is moved, then shows what the system now holds (a
// failure leaves it where it was); "Done" only closes.
class LaunchAtStartupDialog : public AlertDialog {
    Q_OBJECT
public:
    LaunchAtStartupDialog(std::shared_ptr<LaunchAtStartup> facility, bool enabled, Typography &typography,
                          AppLocalizations strings, QWidget *parent = nullptr);

    ToggleSwitch *toggle() const { return m_switch; }
    QPushButton *doneButton() const { return m_done; }
    // True while a change is being applied.
    bool isApplying() const { return m_applying; }

Q_SIGNALS:
    // After each change was applied and the switch shows the result.
    void applied(bool enabled);

private:
    QCoro::Task<void> apply(bool wanted);

    std::shared_ptr<LaunchAtStartup> m_facility;
    ToggleSwitch *m_switch;
    QPushButton *m_done;
    bool m_applying = false;
};

} // namespace velorin
