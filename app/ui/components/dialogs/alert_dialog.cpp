/*
 * Builds a dialog as one column: the title, a content column that grows, and a row of actions.
 * Text and buttons are appended to those two inner layouts in call order. The dialog does not know
 * its overlay: dismiss emits a signal that showIn has connected to the overlay, so calling dismiss
 * before showIn closes nothing. The static show runs the whole sequence and returns the overlay.
 */
#include "ui/components/dialogs/alert_dialog.h"

#include "ui/components/dialogs/dialog_title.h"
#include "ui/components/overlay.h"
#include "ui/components/overlay_host.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"
#include "ui/theme/widget_colors.h"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velorin {

AlertDialog::AlertDialog(const QString &title, Typography &typography, QWidget *parent)
    : QWidget(parent), m_typography(typography) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    m_title = dialogTitle(title, typography, this);
    column->addWidget(m_title);
    m_content = new QVBoxLayout;
    m_content->setSpacing(12);
    column->addLayout(m_content);
    m_actions = new QHBoxLayout;
    m_actions->setSpacing(8);
    // The stretch takes the spare width, so the buttons added after it sit at the right, the first
    // one leftmost.
    m_actions->addStretch();
    column->addLayout(m_actions);
}

Overlay *AlertDialog::show(OverlayHost &overlays, Typography &typography, const QString &title, const QString &text,
                           QList<Button> buttons, bool dismissibleByScrim) {
    auto *dialog = new AlertDialog(title, typography);
    dialog->addText(text, Typography::kBodyMedium, 1.0);
    for (const Button &button : buttons) {
        QPushButton *press =
            button.highlighted ? dialog->addFilledButton(button.label, kPrimaryColor) : dialog->addTextButton(button.label);
        QObject::connect(press, &QPushButton::clicked, dialog, [dialog, onPressed = button.onPressed] {
            dialog->dismiss();
            // An empty action is allowed: the button then just closes the dialog.
            if (onPressed) onPressed();
        });
    }
    Overlay *overlay = dialog->showIn(overlays);
    // The overlay exists only once the dialog is shown, so the barrier is set after showIn.
    overlay->setBarrierDismissible(dismissibleByScrim);
    return overlay;
}

QPushButton *AlertDialog::addTextButton(const QString &label) {
    auto *button = new QPushButton(label, this);
    button->setProperty("variant", QStringLiteral("text"));
    // Alpha 138 of 255 is about 54 % white, and 61 about 24 % for the disabled state.
    button->setStyleSheet(QStringLiteral("QPushButton { color: rgba(255, 255, 255, 138); }"
                                         "QPushButton:disabled { color: rgba(255, 255, 255, 61); }"));
    button->setCursor(Qt::PointingHandCursor);
    m_actions->addWidget(button);
    return button;
}

QPushButton *AlertDialog::addFilledButton(const QString &label, QRgb color) {
    auto *button = new QPushButton(label, this);
    // The colour is written as #AARRGGBB, so its alpha counts: 0x80336699 becomes #80336699. The
    // rule covers the enabled state and leaves a disabled button to the inherited style.
    button->setStyleSheet(QStringLiteral("QPushButton:enabled { background-color: %1; color: white; }")
                              .arg(QColor::fromRgba(color).name(QColor::HexArgb)));
    button->setCursor(Qt::PointingHandCursor);
    m_actions->addWidget(button);
    return button;
}

QLabel *AlertDialog::addText(const QString &text, double logicalPx, double opacity) {
    auto *label = new QLabel(text, this);
    // Texts may carry what another party chose (a file name): never markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    setTextColor(label, withAlpha(Qt::white, opacity));
    m_typography.apply(label, logicalPx);
    m_content->addWidget(label);
    return label;
}

Overlay *AlertDialog::showIn(OverlayHost &overlays) {
    Overlay *overlay = overlays.showDialog(this);
    connect(this, &AlertDialog::closeRequested, overlay, &Overlay::dismiss);
    return overlay;
}

void AlertDialog::dismiss() {
    Q_EMIT closeRequested();
}

} // namespace velorin
