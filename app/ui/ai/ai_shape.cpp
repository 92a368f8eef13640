/*
 * Maps each picture shape to its pixel size and its translated label.
 */
#include "ui/ai/ai_shape.h"

#include "l10n/ai_texts.h"

namespace velorin {

namespace {
// Each shape's sides are taken from these two lengths.
constexpr int kLongSide = 960;
constexpr int kShortSide = 544;
} // namespace

// Landscape is 960×544 and portrait 544×960; square takes the short side both ways, 544×544.
int widthOf(AiShape shape) {
    return shape == AiShape::landscape ? kLongSide : kShortSide;
}

int heightOf(AiShape shape) {
    return shape == AiShape::portrait ? kLongSide : kShortSide;
}

QString labelOf(AiShape shape, const AppLocalizations &strings) {
    switch (shape) {
    case AiShape::portrait: return ai_texts::kPortrait.in(strings);
    case AiShape::landscape: return ai_texts::kLandscape.in(strings);
    case AiShape::square: return ai_texts::kSquare.in(strings);
    }
    // Reached only by a value outside the enum.
    return QString();
}

} // namespace velorin
