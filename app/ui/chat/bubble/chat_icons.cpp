/*
 * Draws a few line icons as vector shapes, chosen by name, on a 24 by 24 grid that is stretched to
 * the caller's box. A name that matches no branch paints nothing. The painter is saved first and
 * restored last, so the pen, brush, transform and antialiasing set here don't leak into the
 * caller's drawing.
 */
#include "ui/chat/bubble/chat_icons.h"

#include "ui/chat/status_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace velorin {

void paintChatIcon(QPainter &painter, const QString &name, const QRectF &box, const QColor &color) {
    painter.save();
    painter.translate(box.topLeft());
    // Pen widths scale with the grid too: in a 10 px box a width of 2 comes out at 2 × 10 / 24,
    // about 0.83 px.
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    painter.setRenderHint(QPainter::Antialiasing);
    if (name == QLatin1String("error_outline")) {
        painter.setPen(QPen(color, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(3, 3, 18, 18));
        painter.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(12, 7.5), QPointF(12, 13));
        painter.drawPoint(QPointF(12, 16.5));
    } else if (name == QLatin1String("arrow_back")) {
        painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawLine(QPointF(20, 12), QPointF(4.5, 12));
        painter.drawPolyline(QPolygonF({QPointF(11, 5), QPointF(4, 12), QPointF(11, 19)}));
    } else if (name == QLatin1String("push_pin")) {
        QPainterPath pin;
        pin.moveTo(8, 3);
        pin.lineTo(16, 3);
        pin.lineTo(15, 10);
        pin.lineTo(18, 14);
        pin.lineTo(6, 14);
        pin.lineTo(9, 10);
        pin.closeSubpath();
        painter.fillPath(pin, color);
        painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(12, 14), QPointF(12, 21));
    }
    painter.restore();
}

} // namespace velorin
