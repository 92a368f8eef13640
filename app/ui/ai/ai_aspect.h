#pragma once

#include <QString>

namespace velorin {

class AppLocalizations;

// Picture formats offered for generated images.
enum class AiAspect { portrait, landscape, square };

// Pixel dimensions requested for a format.
int widthOf(AiAspect aspect);
int heightOf(AiAspect aspect);
// The format's chip text in the user's language.
QString labelOf(AiAspect aspect, const AppLocalizations &strings);

} // namespace velorin
