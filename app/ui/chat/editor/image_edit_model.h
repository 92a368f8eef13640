#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QString>

#include <array>
#include <optional>

namespace velorin {

// The tool the editor's canvas answers to.
enum class EditTool { draw, crop, text, filter };
// "EditTool." and the value's name.
QString editToolText(EditTool tool);

// Everything drawn or written onto the picture is this red.
inline constexpr QRgb kEditMarkColor = 0xFFF44336;

// One freehand line, in canvas coordinates (logical px from the canvas's
// top-left corner).
struct DrawStroke {
    QList<QPointF> points;
};

// A text written onto the picture; `position` is its top-left corner on the
// canvas. Never empty.
struct TextAnnotation {
    QString text;
    QPointF position;
};

// A 4 × 5 colour matrix in row order (red, green, blue, alpha rows; columns
// red, green, blue, alpha, offset) over components from 0 to 255.
using ColorMatrix = std::array<double, 20>;

// One colour filter; no matrix for the unfiltered picture.
struct FilterItem {
    QString name;
    std::optional<ColorMatrix> matrix;
};

// The five filters in their order: the original, "B&W", "Sepia", "Cold", "Warm".
const QList<FilterItem> &editFilters();
// Both none, or equal at every place.
bool listEquals(const std::optional<ColorMatrix> &a, const std::optional<ColorMatrix> &b);
// The picture seen through the matrix, each result clamped to 0–255; the
// picture itself without one. Safe off the UI thread.
QImage colorFiltered(const QImage &image, const std::optional<ColorMatrix> &matrix);

// What the editor has done to the picture so far, and the rules of its
// gestures and tools; the widgets only show it.
struct ImageEditState {
    EditTool tool = EditTool::draw;
    double scale = 1;
    QPointF offset;
    // Degrees, clockwise.
    double rotation = 0;
    std::optional<ColorMatrix> filter;
    QList<DrawStroke> strokes;
    std::optional<DrawStroke> currentStroke;
    QList<TextAnnotation> annotations;
    double startScale = 1;
    QPointF startOffset;
    double startRotation = 0;

    static constexpr double kMinScale = 0.3;
    static constexpr double kMaxScale = 6.0;

    bool hasCropTransform() const;
    // The 300 × 300 crop viewport shows: the crop tool with a transform.
    bool showsCropViewport() const;

    // A crop gesture: its start copies the transform; each update applies the
    // gesture's scale factor, its focal point's movement since it began and
    // its turn in radians to what the start copied.
    void beginCropGesture();
    void updateCropGesture(double scaleFactor, QPointF focalMoved, double rotationRadians);
    // A quarter turn clockwise, kept within 0 … 360.
    void rotate();
    // Clears strokes, texts, the transform and the filter; the tool stays.
    void resetEdits();

    void beginStroke(QPointF at);
    void extendStroke(QPointF at);
    void endStroke();
};

} // namespace velorin
