#pragma once

#include <QString>

namespace velorin {

class AppLocalizations;

// The shapes a user can choose for a generated picture.
enum class AiAspect { portrait, landscape, square };

// The size in pixels the server is asked to draw a shape at.
int widthOf(AiAspect aspect);
int heightOf(AiAspect aspect);
// The shape's name on its chip, in the user's language.
QString labelOf(AiAspect aspect, const AppLocalizations &strings);

} // namespace velorin
