#include "ui/chat/editor/edit_canvas_scene.h"

#include "ui/chat/editor/strokes_painter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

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

// A picture drawn at its own resolution, untouched or turned by quarters,
// maps each of its pixels onto one pixel of the device; round-off in the
// canvas arithmetic leaves it a hair off that grid. Put back on it, the
// picture is drawn without smoothing: smoothing there only blends
// neighbouring pixels (and shifts a half turn by one), so one-pixel detail
// would go grey. None for any other transform.
std::optional<QTransform> onPixelGrid(const QTransform &transform) {
    constexpr double kRoundOff = 1e-9;
    if (!transform.isAffine()) return std::nullopt;
    const double values[] = {transform.m11(), transform.m12(), transform.m21(),
                             transform.m22(), transform.dx(),  transform.dy()};
    double rounded[std::size(values)];
    for (std::size_t i = 0; i < std::size(values); ++i) {
        rounded[i] = std::round(values[i]);
        if (std::abs(values[i] - rounded[i]) > kRoundOff) return std::nullopt;
    }
    // Only a turn or a flip keeps one picture pixel to one device pixel.
    const bool unitRows =
        std::abs(rounded[0]) + std::abs(rounded[1]) == 1 && std::abs(rounded[2]) + std::abs(rounded[3]) == 1;
    if (!unitRows || rounded[0] * rounded[3] - rounded[1] * rounded[2] == 0) return std::nullopt;
    return QTransform(rounded[0], rounded[1], rounded[2], rounded[3], rounded[4], rounded[5]);
}

// The picture shrunk by `factor` ahead of drawing it: the painter's own
// resampling skips pixels when it shrinks, which turns fine detail into
// moiré. Its logical size stays, so it fills the same place on the canvas.
QImage shrunk(const QImage &picture, double factor) {
    const QSize pixels(std::max(1, int(std::lround(picture.width() * factor))),
                       std::max(1, int(std::lround(picture.height() * factor))));
    QImage smaller = picture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    smaller.setDevicePixelRatio(picture.devicePixelRatio() * pixels.width() / picture.width());
    return smaller;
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

QRectF EditCanvasScene::pictureRect() const {
    const QSizeF pictureSize = QSizeF(picture.size()) / picture.devicePixelRatio();
    return placed(pictureSize, size, cropViewport ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
}

QTransform EditCanvasScene::pictureTransform() const {
    const QPointF centre = QRectF(QPointF(), size).center();
    // A point is scaled first, then turned, then moved, about the centre.
    QTransform transform;
    transform.translate(centre.x() + state.offset.x(), centre.y() + state.offset.y());
    transform.rotate(state.rotation);
    transform.scale(state.scale, state.scale);
    transform.translate(-centre.x(), -centre.y());
    return transform;
}

void EditCanvasScene::paint(QPainter &painter) const {
    const QRectF canvas(QPointF(), size);
    painter.save();
    if (cropViewport) painter.setClipRect(canvas);
    if (!picture.isNull()) {
        const QRectF target = pictureRect();
        const QTransform pixelsToDevice =
            QTransform::fromScale(target.width() / picture.width(), target.height() / picture.height()) *
            QTransform::fromTranslate(target.left(), target.top()) * pictureTransform() * painter.transform();
        const std::optional<QTransform> gridded = onPixelGrid(pixelsToDevice);
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, !gridded);
        painter.setTransform(gridded.value_or(pixelsToDevice));
        painter.drawImage(QRectF(QPointF(), QSizeF(picture.size())), picture);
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

QImage EditCanvasScene::render(int maxLongSide) const {
    if (picture.isNull() || size.isEmpty()) return {};
    const QRectF fitted = pictureRect();
    const QRectF covered = pictureTransform().mapRect(fitted).intersected(QRectF(QPointF(), size));
    if (covered.isEmpty()) return {};
    // Picture pixels per canvas pixel as the picture shows now: the export
    // keeps every pixel of the picture the canvas shows, where the screen
    // shows a shrunk copy.
    const double pixelsPerPoint = picture.width() / (fitted.width() * state.scale);
    const double longSide = std::max(covered.width(), covered.height()) * pixelsPerPoint;
    const double shrink = std::min(1.0, maxLongSide / longSide);
    const double scale = pixelsPerPoint * shrink;
    const QSize pixels(int(std::lround(covered.width() * scale)), int(std::lround(covered.height() * scale)));
    if (pixels.isEmpty()) return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    image.fill(Qt::transparent);
    EditCanvasScene drawn = *this;
    if (shrink < 1) drawn.picture = shrunk(picture, shrink);
    QPainter painter(&image);
    painter.scale(scale, scale);
    painter.translate(-covered.topLeft());
    drawn.paint(painter);
    painter.end();
    return image;
}

} // namespace velorin
