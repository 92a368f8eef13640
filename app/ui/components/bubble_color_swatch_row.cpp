/*
 * Lays out the bubble colours as round swatches that wrap to the width available, and reports the
 * one clicked. Painting, hit testing and the height all rest on perLine, so they agree on where
 * lines break. A click only emits picked; the ring and check mark move when setSelected is called.
 */
#include "ui/components/bubble_color_swatch_row.h"

#include "ui/chat/readable_text_color.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace velorin {

namespace {
constexpr double kSelectedBorder = 3;
constexpr double kBorder = 1;
constexpr int kCheckPx = 18;
} // namespace

QColor BubbleColorOption::color() const {
    // The option's value is the index into this table, so the order here must follow the order of
    // the option values.
    static constexpr std::array<QRgb, 8> kColors{0xFF0D47A1, 0xFF000000, 0xFF262626, 0xFFFFFFFF,
                                                 0xFFF44336, 0xFF4CAF50, 0xFFFFD700, 0xFFEC008C};
    return QColor::fromRgba(kColors[size_t(m_value)]);
}

BubbleColorSwatchRow::BubbleColorSwatchRow(QColor selected, QWidget *parent)
    : QWidget(parent), m_selected(std::move(selected)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a layout would not ask heightForWidth, and wrapped lines would get no room
    // of their own.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::PointingHandCursor);
    // Its presses are its own: one reaching a dialog's scrim would close it.
    setAttribute(Qt::WA_NoMousePropagation);
}

void BubbleColorSwatchRow::setSelected(const QColor &selected) {
    m_selected = selected;
    update();
}

int BubbleColorSwatchRow::perLine(int width) const {
    // The last swatch of a line needs no gap after it, hence the one spacing added to the width.
    // The minimum of 1 keeps callers from dividing by zero when the row is narrower than a swatch.
    return std::max(1, (width + kSpacing) / (kSwatch + kSpacing));
}

QRect BubbleColorSwatchRow::swatchRect(int index) const {
    const int line = perLine(width());
    return {(index % line) * (kSwatch + kSpacing), (index / line) * (kSwatch + kSpacing), kSwatch, kSwatch};
}

int BubbleColorSwatchRow::heightForWidth(int width) const {
    const int count = int(BubbleColorOption::values().size());
    // Rounds up so that a partly filled line counts: 9 swatches at 4 per line give (9 + 3) / 4 = 3
    // lines.
    const int lines = (count + perLine(width) - 1) / perLine(width);
    return lines * kSwatch + (lines - 1) * kSpacing;
}

QSize BubbleColorSwatchRow::sizeHint() const {
    const int width = int(BubbleColorOption::values().size()) * (kSwatch + kSpacing) - kSpacing;
    return {width, heightForWidth(width)};
}

void BubbleColorSwatchRow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto options = BubbleColorOption::values();
    for (size_t i = 0; i < options.size(); ++i) {
        const QColor color = BubbleColorOption(options[i]).color();
        // Compares packed RGBA values, so a colour stored in another colour model can still match.
        // If none matches, no swatch is marked.
        const bool selected = color.rgba() == m_selected.rgba();
        const QRectF box = swatchRect(int(i));
        const double border = selected ? kSelectedBorder : kBorder;
        painter.setPen(QPen(selected ? QColor::fromRgba(kPrimaryColor) : QColor(255, 255, 255, 60), border));
        painter.setBrush(color);
        painter.drawEllipse(box.adjusted(border / 2, border / 2, -border / 2, -border / 2));
        if (!selected) continue;
        MaterialIcons::paint(painter, box, "check", kCheckPx, readableTextColorFor(color));
    }
}

void BubbleColorSwatchRow::mouseReleaseEvent(QMouseEvent *event) {
    const auto options = BubbleColorOption::values();
    for (size_t i = 0; i < options.size(); ++i) {
        // The test uses the square box, so the corners outside the circle count as well, while a
        // release in a gap picks nothing.
        if (!swatchRect(int(i)).contains(event->position().toPoint())) continue;
        Q_EMIT picked(BubbleColorOption(options[i]).color());
        return;
    }
}

} // namespace velorin
