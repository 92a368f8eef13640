/*
 * Paints the model's accented forms as a row of rounded cells, reading the items and the selection
 * afresh at each paint. It takes no mouse input and does not watch the model, so a changed
 * selection appears only at the next repaint.
 */
#include "ui/components/accent_picker.h"

#include "ui/chat/readable_text_color.h"
#include "ui/components/custom_keyboard_model.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"

#include <QPainter>

namespace velorin {

namespace {
constexpr int kRadius = 8;
constexpr double kSelectedBorder = 1.5;
constexpr double kBorder = 1.0;
constexpr double kBorderOpacity = 0.24;
constexpr double kSelectedPx = 22;
constexpr double kPx = 20;
} // namespace

// The model is held by reference and must outlive the picker.
AccentPicker::AccentPicker(const CustomKeyboardModel &model, QColor keyColor, double textScale, QWidget *parent)
    : QWidget(parent), m_model(model), m_keyColor(std::move(keyColor)), m_textScale(textScale) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize AccentPicker::sizeHint() const {
    // Each cell carries a gap on both sides, so three items take 3 * 56 = 168 px and their cells
    // start at 2, 58 and 114.
    return {int(m_model.pickerItems().size()) * (kCellWidth + 2 * kCellGap), kCellHeight};
}

void AccentPicker::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QStringList &items = m_model.pickerItems();
    for (int i = 0; i < items.size(); ++i) {
        const bool selected = i == m_model.pickerSelected();
        const QColor fill = selected ? QColor::fromRgba(kPrimaryColor) : m_keyColor;
        const double border = selected ? kSelectedBorder : kBorder;
        QColor borderColor(Qt::white);
        if (!selected) borderColor.setAlphaF(float(kBorderOpacity));
        const QRectF cell(i * (kCellWidth + 2 * kCellGap) + kCellGap, 0, kCellWidth, kCellHeight);
        painter.setPen(QPen(borderColor, border));
        painter.setBrush(fill);
        // A pen draws centred on its path; moving in by half the border keeps the whole stroke
        // inside the cell.
        painter.drawRoundedRect(cell.adjusted(border / 2, border / 2, -border / 2, -border / 2), kRadius, kRadius);
        QFont font = this->font();
        font.setPixelSize(Typography::pixelSizeAt(selected ? kSelectedPx : kPx, m_textScale));
        painter.setFont(font);
        painter.setPen(readableTextColorFor(fill));
        painter.drawText(cell, Qt::AlignCenter, m_model.shown(items.at(i)));
    }
}

} // namespace velorin
