#pragma once

#include "ui/chat/editor/image_edit_model.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>

class QPainter;
class QTransform;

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
    // What is sent: the part of the canvas the picture covers, at the
    // picture's own resolution, its longer side at most `maxLongSide`
    // pixels. Strokes, texts and the frame stay where they show on the
    // picture. Null when it cannot be made.
    QImage render(int maxLongSide) const;

    // Where a text sits on the canvas, for dragging and removing it.
    static QRectF annotationRect(const TextAnnotation &annotation);

private:
    // Where the untransformed picture is fitted on the canvas.
    QRectF pictureRect() const;
    // The picture's scale, turn and move about the canvas's centre.
    QTransform pictureTransform() const;
};

} // namespace velorin
