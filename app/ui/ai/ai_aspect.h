#pragma once

#include <QString>

namespace velorin {

class AppLocalizations;

// The shape of a generated image, in the order the page offers them.
enum class AiAspect { portrait, landscape, square };

int widthOf(AiAspect aspect);
int heightOf(AiAspect aspect);
// The chip's label in the UI language.
QString labelOf(AiAspect aspect, const AppLocalizations &strings);
// "AiAspect." and the value's name.
QString toString(AiAspect aspect);

} // namespace velorin
