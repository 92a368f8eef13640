#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace velorin {

// The conversation's icons by their Material name ("push_pin",
// "error_outline"), painted into `box` in `color`: the one place that
// draws them.
void paintChatIcon(QPainter &painter, const QString &name, const QRectF &box, const QColor &color);

} // namespace velorin
