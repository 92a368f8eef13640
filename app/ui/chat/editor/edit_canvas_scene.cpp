#include "ui/chat/editor/edit_canvas_scene.h"

#include "ui/chat/editor/strokes_painter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace velorin {

namespace {

constexpr qreal kFrameWidth = 2;
constexpr double kFrameOpacity = 0.54;
// The text's black shadow of blur radius 4, drawn as soft rings around it.
constexpr int kShadowRings = 4;
constexpr int kShadowAlphaPerRing = 40;

QFont annotationFont() {
    QFont font;
    font.setPixelSize(int(EditCanvasScene::kTextSize));
    font.setWeight(QFont::Bold);
    return font;
}

QRectF placed(QSizeF picture, QSizeF box, Qt::AspectRatioMode mode) {
    const QSizeF fitted = picture.scaled(box, mode);
    return QRectF(QPointF((box.width() - fitted.width()) / 2, (box.height() - fitted.height()) / 2), fitted);
}

void paintAnnotation(QPainter &painter, const TextAnnotation &annotation, const QFont &font) {
    const QFontMetricsF metrics(font);
    QPainterPath path;
    path.addText(annotation.position + QPointF(0, metrics.ascent()), font, annotation.text);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (int ring = kShadowRings; ring >= 1; --ring) {
        painter.strokePath(path, QPen(QColor(0, 0, 0, kShadowAlphaPerRing), ring * 2.0, Qt::SolidLine, Qt::RoundCap,
                                      Qt::RoundJoin));
    }
    painter.fillPath(path, QColor::fromRgba(kEditMarkColor));
    painter.restore();
}

} // namespace

QRectF EditCanvasScene::annotationRect(const TextAnnotation &annotation) {
    const QFontMetricsF metrics(annotationFont());
    return QRectF(annotation.position, QSizeF(metrics.horizontalAdvance(annotation.text), metrics.height()));
}

void EditCanvasScene::paint(QPainter &painter) const {
    const QRectF canvas(QPointF(), size);
    painter.save();
    if (cropViewport) painter.setClipRect(canvas);
    if (!picture.isNull()) {
        const QSizeF pictureSize = QSizeF(picture.size()) / picture.devicePixelRatio();
        const QRectF target = placed(pictureSize, size, cropViewport ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
        const QPointF centre = canvas.center();
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // A point is scaled first, then turned, then moved, about the centre.
        painter.translate(centre + state.offset);
        painter.rotate(state.rotation);
        painter.scale(state.scale, state.scale);
        painter.translate(-centre);
        painter.drawImage(target, picture);
        painter.restore();
    }
    StrokesPainter(state.strokes, state.currentStroke).paint(painter);
    const QFont font = annotationFont();
    for (const TextAnnotation &annotation : state.annotations) paintAnnotation(painter, annotation, font);
    if (!cropViewport && state.tool == EditTool::crop) {
        QColor frame(Qt::white);
        frame.setAlphaF(kFrameOpacity);
        painter.setPen(QPen(frame, kFrameWidth));
        painter.setBrush(Qt::NoBrush);
        const QRectF square((size.width() - kCropSide) / 2, (size.height() - kCropSide) / 2, kCropSide, kCropSide);
        painter.drawRect(square.adjusted(kFrameWidth / 2, kFrameWidth / 2, -kFrameWidth / 2, -kFrameWidth / 2));
    }
    painter.restore();
}

QImage EditCanvasScene::render(qreal devicePixelRatio) const {
    const QSize pixels(int(std::lround(size.width() * devicePixelRatio)), int(std::lround(size.height() * devicePixelRatio)));
    if (pixels.isEmpty()) return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter);
    painter.end();
    return image;
}

} // namespace velorin
