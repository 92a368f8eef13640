/*
 * Adds the error line and the two buttons to a dialog and switches them between idle and saving.
 * It keeps plain pointers and deletes nothing, so it can be used only while the dialog's widgets
 * exist.
 */
#include "ui/main/settings/save_actions.h"

#include "ui/components/busy_spinner.h"
#include "ui/components/dialogs/alert_dialog.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/widget_colors.h"

#include <QLabel>
#include <QPushButton>

namespace velorin {

namespace {
constexpr double kErrorPx = 12;
constexpr int kRingPx = 16;
} // namespace

SaveActions::SaveActions(AlertDialog &dialog, const QString &cancelText, QString saveText)
    : m_saveText(std::move(saveText)) {
    m_error = dialog.addText({}, kErrorPx, 1);
    setTextColor(m_error, QColor::fromRgba(kErrorColor));
    m_error->hide();
    m_cancel = dialog.addTextButton(cancelText);
    QObject::connect(m_cancel, &QPushButton::clicked, &dialog, &AlertDialog::dismiss);
    m_save = dialog.addFilledButton(m_saveText, kPrimaryColor);
    m_ring = new BusySpinner(kRingPx, Qt::white, m_save);
    m_ring->hide();
}

void SaveActions::setSaving(bool saving) {
    m_cancel->setEnabled(!saving);
    m_save->setEnabled(!saving);
    m_save->setText(saving ? QString() : m_saveText);
    // Placed anew on each call, since the button's size can change with the layout. In a button
    // 100 px wide, a 16 px ring goes to x = (100 - 16) / 2 = 42.
    m_ring->move((m_save->width() - m_ring->width()) / 2, (m_save->height() - m_ring->height()) / 2);
    m_ring->setVisible(saving);
}

void SaveActions::showError(const QString &text) {
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

} // namespace velorin
