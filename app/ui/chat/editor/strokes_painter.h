#pragma once

#include "ui/chat/editor/image_edit_model.h"

#include <optional>

class QPainter;

namespace velorin {

// Paints the finished strokes and then the one being drawn: red, 4 px, round
// joins and caps, anti-aliased. A stroke of fewer than two points is kept but
// not drawn.
class StrokesPainter {
public:
    StrokesPainter(const QList<DrawStroke> &strokes, const std::optional<DrawStroke> &current);
    void paint(QPainter &painter) const;

private:
    const QList<DrawStroke> &m_strokes;
    const std::optional<DrawStroke> &m_current;
};

} // namespace velorin
