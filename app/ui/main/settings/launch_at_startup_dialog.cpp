/*
 * Builds the start-at-login dialog and applies each move of its switch to the system at once. A
 * click starts `apply`, which locks the switch, requests the change, reads the state back, shows
 * it and then emits `applied`. The switch thus ends on what the system reports, not on what was
 * asked.
 */
#include "ui/main/settings/launch_at_startup_dialog.h"

#include "core/utils/async.h"
#include "core/utils/log.h"
#include "infra/desktop/launch_at_startup.h"
#include "ui/components/toggle_switch.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"
#include "ui/theme/widget_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace velorin {

namespace {
constexpr const char *kTag = "[Velorin settings]";
constexpr double kExplanationPx = 13;
} // namespace

LaunchAtStartupDialog::LaunchAtStartupDialog(std::shared_ptr<LaunchAtStartup> facility, bool enabled,
                                             Typography &typography, AppLocalizations strings, QWidget *parent)
    : AlertDialog(strings.tr2(QStringLiteral("Start at login"), QStringLiteral("Spustit po přihlášení")), typography,
                  parent),
      m_facility(std::move(facility)) {
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *explanation = new QLabel(
        strings.tr2(QStringLiteral("Velorin starts on its own (in the background, in the system tray) as soon as "
                                   "you log in to the computer."),
                    QStringLiteral("Velorin se automaticky spustí (na pozadí, v systémové liště) hned po přihlášení "
                                   "k počítači.")),
        this);
    explanation->setWordWrap(true);
    setTextColor(explanation, withAlpha(Qt::white, 0.7));
    typography.apply(explanation, kExplanationPx);
    row->addWidget(explanation, 1);
    m_switch = new ToggleSwitch(this);
    m_switch->setChecked(enabled);
    row->addWidget(m_switch);
    content()->addLayout(row);
    // Nobody awaits this coroutine, so `apply` has to notice by itself when the dialog has gone.
    connect(m_switch, &ToggleSwitch::clicked, this, [this](bool wanted) { detach(apply(wanted), kTag); });
    m_done = addFilledButton(strings.tr2(QStringLiteral("Done"), QStringLiteral("Hotovo")), kPrimaryColor);
    connect(m_done, &QPushButton::clicked, this, &AlertDialog::dismiss);
}

QCoro::Task<void> LaunchAtStartupDialog::apply(bool wanted) {
    // The dialog may be destroyed during either wait below; this pointer is null afterwards if it
    // was.
    QPointer self(this);
    {
        // The switch shows what the system holds, not what was asked, until
        // the system has answered.
        const QSignalBlocker quiet(m_switch);
        m_switch->setChecked(!wanted);
    }
    // Locked until the answer is in, so the user cannot start a second change while the first is
    // under way.
    m_switch->setEnabled(false);
    m_applying = true;
    // The frame's own reference keeps the facility alive across both waits, even when the dialog
    // and its member are gone.
    auto facility = m_facility;
    auto changed = co_await facility->setEnabled(wanted);
    if (!changed) logTagged(kTag) << "start at login could not be switched" << (wanted ? "on" : "off");
    // Asked whether or not the change succeeded: if turning it on failed and the system is still
    // off, `now` is false and the switch stays off.
    auto now = co_await facility->isEnabled();
    // Up to here only locals are used after a wait; members may be touched only past this check.
    if (!self) co_return;
    {
        const QSignalBlocker quiet(m_switch);
        m_switch->setChecked(now);
    }
    m_switch->setEnabled(true);
    m_applying = false;
    // Comes last, so a listener finds the switch set and `isApplying()` already false.
    Q_EMIT applied(now);
}

} // namespace velorin
