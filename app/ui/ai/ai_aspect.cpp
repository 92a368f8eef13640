#include "ui/ai/ai_aspect.h"

#include "l10n/ai_texts.h"

namespace velorin {

int widthOf(AiAspect aspect) {
    return aspect == AiAspect::landscape ? 960 : 544;
}

int heightOf(AiAspect aspect) {
    return aspect == AiAspect::portrait ? 960 : 544;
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
