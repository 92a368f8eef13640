/*
 * Gives each picture shape its pixel size and its chip label.
 */
#include "ui/ai/ai_aspect.h"

#include "l10n/ai_texts.h"

namespace velorin {

namespace {
// Each shape's sides are taken from these two lengths.
constexpr int kLongSide = 960;
constexpr int kShortSide = 544;
} // namespace

// Portrait is 544 by 960 and landscape 960 by 544. Square matches neither test for the long side,
// so it gets 544 both ways.
int widthOf(AiAspect aspect) {
    return aspect == AiAspect::landscape ? kLongSide : kShortSide;
}

int heightOf(AiAspect aspect) {
    return aspect == AiAspect::portrait ? kLongSide : kShortSide;
}

QString labelOf(AiAspect aspect, const AppLocalizations &strings) {
    switch (aspect) {
    case AiAspect::portrait: return ai_texts::kPortrait.in(strings);
    case AiAspect::landscape: return ai_texts::kLandscape.in(strings);
    case AiAspect::square: return ai_texts::kSquare.in(strings);
    }
    return QString();
}

} // namespace velorin
