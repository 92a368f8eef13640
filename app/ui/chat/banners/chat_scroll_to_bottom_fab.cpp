/*
 * Draws a round arrow button by hand and calls back its owner when a press is released on it; the
 * owner also has to place it with `placeIn`, since no layout does.
 */
#include "ui/chat/banners/chat_scroll_to_bottom_fab.h"

#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"

#include <QMouseEvent>
#include <QPainter>

namespace velorin {

ChatScrollToBottomFab::ChatScrollToBottomFab(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("scrollToBottom"));
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
}

void ChatScrollToBottomFab::placeIn(const QRect &area) {
    // QRect::right() and bottom() name the last pixel inside, so 1 is added to reach the edge: an
    // area of 400 x 800 at 0,0 puts the button at 348,670.
    move(area.right() + 1 - kRight - kSize, area.bottom() + 1 - kBottom - kSize);
}

void ChatScrollToBottomFab::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 60));
    painter.drawEllipse(QRectF(rect()).adjusted(1, 2, -1, 0));
    painter.setBrush(QColor::fromRgba(kPanelFill));
    painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -2));
    MaterialIcons::paint(painter, QRectF(rect()).adjusted(0, 0, 0, -1), "arrow_downward", 22, Qt::white);
}

void ChatScrollToBottomFab::mouseReleaseEvent(QMouseEvent *event) {
    // A release also arrives after the pointer has been dragged off the button, and then it does
    // not count.
    if (rect().contains(event->position().toPoint()) && onPressed) onPressed();
}

} // namespace velorin
