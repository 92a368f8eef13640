/*
 * Renders a drawing function written for a 24-unit box into pixmaps and icons of a requested size;
 * icon() simply calls pixmap() for ratios 1 and 2.
 */
#include "ui/components/vector_symbol.h"

#include <QPainter>

namespace velorin {

namespace {
constexpr qreal kDrawingBox = 24;
} // namespace

QPixmap VectorSymbol::pixmap(SymbolDrawing drawing, int size, QColor color, qreal devicePixelRatio) {
    // Size 20 at ratio 2 allocates 40 × 40 pixels. The painter then works in logical units, so the
    // scale below leaves the ratio out.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's content is undefined, so it is cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / kDrawingBox, size / kDrawingBox);
    drawing(painter, color);
    return pixmap;
}

QIcon VectorSymbol::icon(SymbolDrawing drawing, int size, QColor color) {
    QIcon icon;
    icon.addPixmap(pixmap(drawing, size, color, 1.0));
    icon.addPixmap(pixmap(drawing, size, color, 2.0));
    return icon;
}

void VectorSymbol::outline(QPainter &painter, QColor color, qreal width) {
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
}

} // namespace velorin
