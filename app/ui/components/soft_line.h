#pragma once

#include <QColor>
#include <QPointF>

class QImage;

namespace velorin {

// Draws a one-pixel anti-aliased line into a premultiplied ARGB32 image, in
// the image's own pixels, blended over what is there. Qt's raster engine
// hands the runs of a long anti-aliased line to worker threads, which for a
// few hundred faint lines costs far more in waking them than in drawing.
void drawSoftLine(QImage &image, QPointF from, QPointF to, const QColor &color, double opacity);

} // namespace velorin
