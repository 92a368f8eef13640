/*
 * Keeps the editor's rules apart from its widgets: the filter table, the pixel pass that applies a
 * matrix, and the changes to strokes, crop transform and turns. Gestures start with a begin call,
 * which opens a stroke or copies the transform, and the calls that follow work from that. Nothing
 * here repaints, so a caller has to refresh its view after a change.
 */
#include "ui/chat/editor/image_edit_model.h"

#include <algorithm>
#include <cmath>

namespace velorin {

namespace {

constexpr double kPi = 3.14159265;

} // namespace

QString editToolText(EditTool tool) {
    switch (tool) {
    case EditTool::draw:
        return QStringLiteral("EditTool.draw");
    case EditTool::crop:
        return QStringLiteral("EditTool.crop");
    case EditTool::text:
        return QStringLiteral("EditTool.text");
    case EditTool::filter:
        return QStringLiteral("EditTool.filter");
    }
    return {};
}

const QList<FilterItem> &editFilters() {
    // Built on the first call and shared afterwards, so callers may hold on to the reference.
    static const QList<FilterItem> filters = {
        {QStringLiteral("Původní"), std::nullopt},
        {QStringLiteral("B&W"),
         ColorMatrix{0.2126, 0.7152, 0.0722, 0, 0, 0.2126, 0.7152, 0.0722, 0, 0, 0.2126, 0.7152, 0.0722, 0, 0, 0, 0,
                     0, 1, 0}},
        {QStringLiteral("Sepia"),
         ColorMatrix{0.393, 0.769, 0.189, 0, 0, 0.349, 0.686, 0.168, 0, 0, 0.272, 0.534, 0.131, 0, 0, 0, 0, 0, 1, 0}},
        {QStringLiteral("Cold"), ColorMatrix{1.2, 0, 0, 0, -10, 0, 1.2, 0, 0, 0, 0, 0, 1.2, 0, 30, 0, 0, 0, 1, 0}},
        {QStringLiteral("Warm"), ColorMatrix{1, 0, 0, 0, 30, 0, 1, 0, 0, 0, 0, 0, 1, 0, -10, 0, 0, 0, 1, 0}},
    };
    return filters;
}

bool listEquals(const std::optional<ColorMatrix> &a, const std::optional<ColorMatrix> &b) {
    // Past this line both sides hold a matrix, which the dereferences below rely on.
    if (!a || !b) return !a && !b;
    return *a == *b;
}

// The input stays untouched, because writing through scanLine detaches the copy. Rounding and
// clamping keep results in a byte: under "Warm", red 240 gives 270 and is stored as 255, blue 5
// gives -5 and is stored as 0.
QImage colorFiltered(const QImage &image, const std::optional<ColorMatrix> &matrix) {
    if (!matrix || image.isNull()) return image;
    const ColorMatrix &m = *matrix;
    // Straight (not premultiplied) components, as the matrix reads them.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    const auto clamp = [](double v) { return int(std::clamp(std::lround(v), 0L, 255L)); };
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const double r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]), a = qAlpha(line[x]);
            line[x] = qRgba(clamp(m[0] * r + m[1] * g + m[2] * b + m[3] * a + m[4]),
                            clamp(m[5] * r + m[6] * g + m[7] * b + m[8] * a + m[9]),
                            clamp(m[10] * r + m[11] * g + m[12] * b + m[13] * a + m[14]),
                            clamp(m[15] * r + m[16] * g + m[17] * b + m[18] * a + m[19]));
        }
    }
    return out;
}

bool ImageEditState::hasCropTransform() const {
    return scale != 1 || offset != QPointF() || rotation != 0;
}

bool ImageEditState::showsCropViewport() const {
    return tool == EditTool::crop && hasCropTransform();
}

void ImageEditState::beginCropGesture() {
    startScale = scale;
    startOffset = offset;
    startRotation = rotation;
}

// Works from the copies made at the start, so repeated updates don't compound: from scale 2,
// factors 1.5 and then 1.6 give 3 and then 3.2. Rotation isn't wrapped here and may leave 0 to
// 360.
void ImageEditState::updateCropGesture(double scaleFactor, QPointF focalMoved, double rotationRadians) {
    scale = std::clamp(startScale * scaleFactor, kMinScale, kMaxScale);
    offset = startOffset + focalMoved;
    rotation = startRotation + rotationRadians * 180 / kPi;
}

void ImageEditState::rotate() {
    double turned = std::fmod(rotation + 90, 360);
    // fmod keeps the sign of its input, so after a gesture left -200, the turn gives -110 and this
    // makes it 250.
    if (turned < 0) turned += 360;
    rotation = turned;
}

void ImageEditState::resetEdits() {
    strokes.clear();
    annotations.clear();
    scale = 1;
    offset = QPointF();
    rotation = 0;
    filter.reset();
}

void ImageEditState::beginStroke(QPointF at) {
    currentStroke = DrawStroke{{at}};
}

// Does nothing unless a stroke was begun.
void ImageEditState::extendStroke(QPointF at) {
    if (currentStroke) currentStroke->points.append(at);
}

void ImageEditState::endStroke() {
    if (!currentStroke) return;
    // A stroke of a single point is stored too.
    strokes.append(*currentStroke);
    currentStroke.reset();
}

} // namespace velorin
