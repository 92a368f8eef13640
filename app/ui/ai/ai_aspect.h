#pragma once

#include <QString>

namespace velorin {

class AppLocalizations;

// Upright, wide or square: the shapes a user can pick for an AI image.
enum class AiAspect { portrait, landscape, square };

// Width and height in pixels, sent with a generation request.
int widthOf(AiAspect aspect);
int heightOf(AiAspect aspect);
// The text on the aspect's chip, in the user's language.
QString labelOf(AiAspect aspect, const AppLocalizations &strings);

} // namespace velorin
