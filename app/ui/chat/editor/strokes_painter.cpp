/*
 * Draws freehand lines with a painter the caller supplies, using one pen for the finished strokes
 * and for the current one, which goes on top.
 */
#include "ui/chat/editor/strokes_painter.h"

#include <QPainter>
#include <QPen>

namespace velorin {

namespace {

constexpr qreal kStrokeWidth = 4;

void paintStroke(QPainter &painter, const DrawStroke &stroke) {
    if (stroke.points.size() < 2) return;
    painter.drawPolyline(stroke.points.constData(), int(stroke.points.size()));
}

} // namespace

// Only references are kept, so both arguments must outlive this object; a temporary would leave
// them dangling.
StrokesPainter::StrokesPainter(const QList<DrawStroke> &strokes, const std::optional<DrawStroke> &current)
    : m_strokes(strokes), m_current(current) {}

void StrokesPainter::paint(QPainter &painter) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgba(kEditMarkColor), kStrokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    for (const DrawStroke &stroke : m_strokes) paintStroke(painter, stroke);
    if (m_current) paintStroke(painter, *m_current);
    painter.restore();
}

} // namespace velorin
