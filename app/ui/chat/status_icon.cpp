/*
 * Draws a message's delivery mark with painter strokes instead of image files. glyphFor picks the
 * shape from the status, colorFor the colour from the status and the bubble, and the static paint
 * joins the two. paintEvent calls it with the widget's own state, so a widget and a list that
 * paints its rows directly give the same mark.
 */
#include "ui/chat/status_icon.h"

#include "ui/chat/readable_text_color.h"
#include "ui/theme/theme_constants.h"

#include <QPainter>
#include <QPainterPath>

namespace velorin {

namespace {

constexpr double kMutedOpacity = 0.6;

// One check mark in a 14 × 14 box, shifted right by `dx`.
QPainterPath checkPath(double dx) {
    QPainterPath path;
    path.moveTo(1.5 + dx, 7.5);
    path.lineTo(4.5 + dx, 10.5);
    path.lineTo(10.0 + dx, 4.0);
    return path;
}

} // namespace

StatusIcon::StatusIcon(MessageStatus status, QColor bubbleColor, QWidget *parent)
    : QWidget(parent), m_status(status), m_bubbleColor(std::move(bubbleColor)) {
    setFixedSize(kSize, kSize);
    setAttribute(Qt::WA_TranslucentBackground);
}

void StatusIcon::setStatus(MessageStatus status) {
    m_status = status;
    update();
}

StatusIcon::Glyph StatusIcon::glyphFor(MessageStatus status) {
    switch (status) {
    case MessageStatus::pending:
    case MessageStatus::sending:
        return Glyph::clock;
    case MessageStatus::sent:
        return Glyph::check;
    case MessageStatus::delivered:
    case MessageStatus::read:
        return Glyph::doubleCheck;
    case MessageStatus::failed:
        return Glyph::error;
    }
    // Taken for a value that no case names; as the switch has no default label, a compiler can
    // still warn about a status left out.
    return Glyph::error;
}

QColor StatusIcon::colorFor(MessageStatus status, const QColor &bubbleColor) {
    if (status == MessageStatus::read) return QColor::fromRgba(kReadMarkColor);
    if (status == MessageStatus::failed) return QColor::fromRgba(kErrorColor);
    QColor muted = readableTextColorFor(bubbleColor);
    muted.setAlphaF(float(kMutedOpacity));
    return muted;
}

void StatusIcon::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    paint(painter, QPointF(0, 0), m_status, m_bubbleColor);
}

void StatusIcon::paint(QPainter &painter, const QPointF &topLeft, MessageStatus status, const QColor &bubbleColor) {
    // The caller's transform, pen, brush and hints come back at restore, so one painter can go on
    // to the next row.
    painter.save();
    painter.translate(topLeft);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colorFor(status, bubbleColor), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (glyphFor(status)) {
    case Glyph::clock:
        painter.drawEllipse(QRectF(1.5, 1.5, 11, 11));
        painter.drawPolyline(QPolygonF({QPointF(7, 4), QPointF(7, 7), QPointF(9.5, 8.5)}));
        break;
    case Glyph::check:
        // The check spans x 1.5 to 10; shifted by 1.5 it spans 3 to 11.5, near the middle of the
        // box.
        painter.drawPath(checkPath(1.5));
        break;
    case Glyph::doubleCheck:
        painter.drawPath(checkPath(0));
        painter.drawPath(checkPath(3.5));
        break;
    case Glyph::error:
        painter.drawEllipse(QRectF(1.5, 1.5, 11, 11));
        painter.drawLine(QPointF(7, 4), QPointF(7, 7.5));
        // With the round-capped pen a single point comes out as a dot, the foot of the exclamation
        // mark.
        painter.drawPoint(QPointF(7, 10));
        break;
    }
    painter.restore();
}

} // namespace velorin
