/*
 * Paints a row of glyph buttons and reports the one under a mouse release. One rectangle function
 * serves painting, hit testing and buttonCenter, so what is drawn and what is hit stay in step.
 * The bar does not mark a picked button itself: the owner hears picked and calls setSelected.
 */
#include "ui/components/category_bar.h"

#include "ui/theme/typography.h"

#include <QMouseEvent>
#include <QPainter>

namespace velorin {

CategoryBar::CategoryBar(QStringList icons, Style style, QWidget *parent)
    : QWidget(parent), m_icons(std::move(icons)), m_style(std::move(style)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // Its presses are its own: one reaching a dialog's scrim would close it.
    setAttribute(Qt::WA_NoMousePropagation);
}

void CategoryBar::setSelected(QList<int> indices) {
    m_selected = std::move(indices);
    update();
}

void CategoryBar::setStyle(const Style &style) {
    m_style = style;
    updateGeometry();
    update();
}

// Scales the glyphs but not the buttons, so the size hint stays the same and no new layout is
// asked for.
void CategoryBar::setTextScale(double scale) {
    m_textScale = scale;
    update();
}

QPoint CategoryBar::buttonCenter(int index) const {
    return buttonRect(index).center();
}

QSize CategoryBar::sizeHint() const {
    const int pitch = m_style.buttonSize + 2 * m_style.gap;
    return {int(m_icons.size()) * pitch, pitch};
}

// Buttons repeat at a pitch of the button plus a gap on both sides: with 36 and 3 that is 42, so
// button 1 starts at x 45.
QRect CategoryBar::buttonRect(int index) const {
    const int pitch = m_style.buttonSize + 2 * m_style.gap;
    return {index * pitch + m_style.gap, m_style.gap, m_style.buttonSize, m_style.buttonSize};
}

void CategoryBar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = this->font();
    // The icons are glyphs of the text font, so that they take one colour.
    font.setFamily(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(Typography::pixelSizeAt(m_style.iconPx, m_textScale));
    painter.setFont(font);
    for (int i = 0; i < m_icons.size(); ++i) {
        const QRect box = buttonRect(i);
        const bool selected = isSelected(i);
        painter.setPen(Qt::NoPen);
        painter.setBrush(selected ? m_style.selectedFill : m_style.fill);
        painter.drawRoundedRect(box, m_style.radius, m_style.radius);
        painter.setPen(selected ? m_style.selectedIconColor : m_style.iconColor);
        painter.drawText(box, Qt::AlignCenter, m_icons.at(i));
    }
}

void CategoryBar::mouseReleaseEvent(QMouseEvent *event) {
    for (int i = 0; i < m_icons.size(); ++i) {
        // The gaps belong to no button, so a release there picks nothing.
        if (!buttonRect(i).contains(event->position().toPoint())) continue;
        Q_EMIT picked(i);
        return;
    }
}

} // namespace velorin
