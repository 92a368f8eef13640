/*
 * Draws a round call button in its own background colour and leaves clicks, keyboard and pressed
 * state to `QAbstractButton`.
 */
#include "ui/call/call_fab.h"

#include "ui/theme/material_icons.h"

#include <QPainter>

namespace velorin {

CallFab::CallFab(QColor background, std::string icon, const QString &label, int diameter, QWidget *parent)
    : QAbstractButton(parent), m_background(background), m_icon(std::move(icon)), m_diameter(diameter) {
    setToolTip(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(diameter, diameter);
}

void CallFab::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // `darker(120)` divides the brightness by 1.2 while the button is held down.
    painter.setBrush(isDown() ? m_background.darker(120) : m_background);
    painter.drawEllipse(rect());
    // The icon scales with the circle: a diameter of 64 gives 28.8 px.
    MaterialIcons::paint(painter, rect(), m_icon, m_diameter * 0.45, Qt::white);
}

} // namespace velorin
