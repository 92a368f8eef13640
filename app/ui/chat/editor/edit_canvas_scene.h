#pragma once

#include "ui/chat/editor/image_edit_model.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace velorin {

// One picture of the editor's canvas, as the screen shows it and the export
// renders it: the picture (already through the filter) fitted and
// transformed about the viewport's centre, the strokes and the texts in
// canvas coordinates above it, and in the free viewport with the crop tool
// the 300 × 300 frame. Plain data: it paints off the UI thread as well.
struct EditCanvasScene {
    static constexpr double kCropSide = 300;
    static constexpr double kTextSize = 24;

    QImage picture;
    ImageEditState state;
    QSizeF size;
    // The 300 × 300 crop viewport (picture covers it) instead of the free one
    // (picture fitted inside).
    bool cropViewport = false;

    void paint(QPainter &painter) const;
    // The canvas at `devicePixelRatio`: size × ratio pixels, transparent
    // where nothing covers it. Null when it cannot be made.
    QImage render(qreal devicePixelRatio) const;

    // Where a text sits on the canvas, for dragging and removing it.
    static QRectF annotationRect(const TextAnnotation &annotation);
};

} // namespace velorin
