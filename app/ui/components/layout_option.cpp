/*
 * Draws a choice box in its chosen or plain look; a click does not change the choice by itself, so
 * the owner reacts to it and calls setSelected().
 */
#include "ui/components/layout_option.h"

#include "ui/theme/theme_constants.h"

#include <QPainter>

namespace velorin {

namespace {
constexpr int kHeight = 44;
constexpr int kRadius = 10;
} // namespace

LayoutOption::LayoutOption(const QString &label, bool selected, QWidget *parent)
    : QAbstractButton(parent), m_selected(selected) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LayoutOption::setSelected(bool selected) {
    m_selected = selected;
    update();
}

QSize LayoutOption::sizeHint() const {
    // Leaves 16 px on each side of the centred label.
    return {fontMetrics().horizontalAdvance(text()) + 32, kHeight};
}

void LayoutOption::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = QColor::fromRgba(kPrimaryColor);
    painter.setPen(m_selected ? QPen(primary, 2) : QPen(Qt::NoPen));
    painter.setBrush(m_selected ? primary : QColor::fromRgba(kPanelFill));
    // Half of the 2 px border falls outside the outline, so without this inset the widget's edge
    // would cut it off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kRadius, kRadius);
    QFont label = font();
    label.setBold(m_selected);
    painter.setFont(label);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace velorin
