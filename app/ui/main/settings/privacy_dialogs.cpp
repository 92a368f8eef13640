/*
 * Builds the small settings dialogs: on/off questions, a password prompt and the confirmation of a
 * full wipe. The on/off ones are a `SwitchDialog` with different texts, whose switch only updates
 * `m_value` until the done button hands that value over. Every dialog reports through a callback
 * given at construction and changes no setting itself. The accepting action dismisses the dialog
 * first and calls back second; the cancel buttons dismiss without calling.
 */
#include "ui/main/settings/privacy_dialogs.h"

#include "l10n/start_screen_texts.h"
#include "ui/components/toggle_switch.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"
#include "ui/theme/widget_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace velorin {

namespace {
constexpr double kNotePx = 12;
constexpr double kLabelPx = 15;
constexpr double kBodyPx = 14;
constexpr int kSymbolSize = 24;
// A QRgb is laid out as 0xAARRGGBB, so the leading `FF` makes this red fully opaque.
constexpr QRgb kWipeRed = 0xFFB71C1C;
constexpr double kMuted = 0.7;

QLabel *symbolLabel(std::string_view name, QWidget *parent) {
    auto *icon = new QLabel(parent);
    // The label is 8 px wider than its symbol, 32 for 24, and fixed, so the text beside it starts
    // at the same place whatever the symbol.
    icon->setFixedWidth(kSymbolSize + 8);
    MaterialIcons::showIn(*icon, name, kSymbolSize, withAlpha(Qt::white, kMuted));
    return icon;
}

} // namespace

// Lays out symbol, label and switch in one row, with an optional note below. The label takes all
// the spare width, which keeps the switch at the end of the row.
SwitchDialog::SwitchDialog(const SwitchDialogTexts &texts, bool initial, std::function<void(bool)> onDone,
                           Typography &typography, AppLocalizations strings, QWidget *parent)
    : AlertDialog(texts.title, typography, parent), m_value(initial), m_onDone(std::move(onDone)) {
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(symbolLabel(texts.icon, this));
    auto *label = new QLabel(texts.label, this);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: white"));
    typography.apply(label, kLabelPx);
    row->addWidget(label, 1);
    m_switch = new ToggleSwitch(this);
    // Set before `toggled` is connected, because the starting state is not a change; `m_value`
    // already holds it.
    m_switch->setChecked(initial);
    // Only remembers the position, so switching back and forth has no effect until the done button
    // is pressed.
    connect(m_switch, &ToggleSwitch::toggled, this, [this](bool on) { m_value = on; });
    row->addWidget(m_switch);
    content()->addLayout(row);
    // An empty note adds no widget, so dialogs without one get no blank line.
    if (!texts.note.isEmpty()) {
        auto *note = addText(texts.note, kNotePx, 1);
        setTextColor(note, QColor::fromRgba(kMidGrey));
    }
    m_done = addFilledButton(strings.tr2(QStringLiteral("Done"), QStringLiteral("Hotovo")), kPrimaryColor);
    connect(m_done, &QPushButton::clicked, this, [this] {
        // The value and the callback are copied out first, because dismissing may lead to the end
        // of the dialog, after which its members must not be read. The callback is called even
        // when the value equals the initial one.
        const bool chosen = m_value;
        auto onDone = m_onDone;
        dismiss();
        if (onDone) onDone(chosen);
    });
}

// The last text, the note, is left empty, so the base shows only the row with the switch.
StatusPrivacyDialog::StatusPrivacyDialog(bool statusEnabled, std::function<void(bool)> onDone,
                                         Typography &typography, AppLocalizations strings, QWidget *parent)
    : SwitchDialog({strings.tr2(QStringLiteral("Privacy - Status"), QStringLiteral("Soukromí - Status")),
                    "visibility",
                    strings.tr2(QStringLiteral("Share my online status"), QStringLiteral("Sdílet můj online status")),
                    {}},
                   statusEnabled, std::move(onDone), typography, strings, parent) {}

// Asks only whether biometrics may be used; no fingerprint or face is read here, and `onDone`
// receives just the choice.
BiometricDialog::BiometricDialog(bool enabled, std::function<void(bool)> onDone, Typography &typography,
                                 AppLocalizations strings, QWidget *parent)
    : SwitchDialog({strings.tr2(QStringLiteral("Security"), QStringLiteral("Zabezpečení")),
                    "fingerprint",
                    strings.tr2(QStringLiteral("Allow fingerprint / Face ID"),
                                QStringLiteral("Povolit otisk prstu / FaceID")),
                    {}},
                   enabled, std::move(onDone), typography, strings, parent) {}

// Asks for the login password and passes it on; checking it is left to `onEntered`. The Return key
// and the confirm button both lead to `confirm`, so they behave alike.
LoginPasswordDialog::LoginPasswordDialog(std::function<void(QString password)> onEntered, Typography &typography,
                                         AppLocalizations strings, QWidget *parent)
    : AlertDialog(start_texts::kTurnLockOn.in(strings), typography, parent), m_onEntered(std::move(onEntered)) {
    setObjectName(QStringLiteral("loginPasswordDialog"));
    addText(start_texts::kConfirmWithPassword.in(strings), kBodyPx, kMuted);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("lockPasswordField"));
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setPlaceholderText(start_texts::kLoginPassword.in(strings));
    content()->addWidget(m_field);
    connect(m_field, &QLineEdit::returnPressed, this, &LoginPasswordDialog::confirm);
    auto *cancel = addTextButton(start_texts::kCancel.in(strings));
    connect(cancel, &QPushButton::clicked, this, &AlertDialog::dismiss);
    m_confirm = addFilledButton(start_texts::kConfirm.in(strings), kPrimaryColor);
    m_confirm->setObjectName(QStringLiteral("confirmLockPassword"));
    connect(m_confirm, &QPushButton::clicked, this, &LoginPasswordDialog::confirm);
    // Once shown: a widget not yet on screen cannot take the focus.
    QTimer::singleShot(0, m_field, [field = m_field] { field->setFocus(); });
}

// Hands the typed password to the callback. Empty input is ignored and leaves the dialog open for
// another try. The text is passed on untrimmed, since spaces can be part of a password.
void LoginPasswordDialog::confirm() {
    // The field forgets the password as the check starts.
    QString password = m_field->text();
    m_field->clear();
    if (password.isEmpty()) return;
    // Taken out of the member before the dismissal, for the same reason as in `SwitchDialog`: the
    // dialog may not outlast it.
    auto onEntered = m_onEntered;
    dismiss();
    if (onEntered) onEntered(std::move(password));
}

// Reports the choice like the other switch dialogs, but also fills in the note, as the user would
// otherwise expect the change to show at once.
ScreenshotsDialog::ScreenshotsDialog(bool allowed, std::function<void(bool)> onDone, Typography &typography,
                                     AppLocalizations strings, QWidget *parent)
    : SwitchDialog({strings.tr2(QStringLiteral("Privacy and screen"), QStringLiteral("Soukromí a obrazovka")),
                    "screenshot",
                    strings.tr2(QStringLiteral("Allow screenshots and screen recording"),
                                QStringLiteral("Povolit screenshoty a nahrávání obrazovky")),
                    strings.tr2(QStringLiteral("Note: the change takes effect after the app restarts."),
                                QStringLiteral("Poznámka: Změna se projeví až po restartu aplikace."))},
                   allowed, std::move(onDone), typography, strings, parent) {}

// Warns and asks, but deletes nothing itself: the wipe is the work of `onConfirm`, which runs only
// from the red button.
NukeDataDialog::NukeDataDialog(std::function<void()> onConfirm, Typography &typography, AppLocalizations strings,
                               QWidget *parent)
    : AlertDialog(strings.tr2(QStringLiteral("Delete everything?"), QStringLiteral("Totální čistka?")), typography,
                  parent) {
    // The title is recoloured after the base has built it, to set this dialog apart from the
    // harmless ones.
    setTextColor(title(), QColor::fromRgba(kErrorColor));
    addText(strings.tr2(QStringLiteral("This permanently deletes your entire message history. It cannot be undone."),
                        QStringLiteral("Tato akce trvale smaže veškerou historii zpráv. Akci nelze vrátit.")),
            kBodyPx, kMuted);
    m_cancel = addTextButton(strings.tr2(QStringLiteral("Cancel"), QStringLiteral("Zrušit")));
    // Connected straight to the dismissal, so backing out never reaches `onConfirm`.
    connect(m_cancel, &QPushButton::clicked, this, &AlertDialog::dismiss);
    m_confirm = addFilledButton(strings.tr2(QStringLiteral("Delete everything"), QStringLiteral("Smazat vše")), kWipeRed);
    connect(m_confirm, &QPushButton::clicked, this, [this, onConfirm = std::move(onConfirm)] {
        dismiss();
        if (onConfirm) onConfirm();
    });
}

} // namespace velorin
