#pragma once

#include <QString>

namespace velorin {

class AppLocalizations;

// How an AI image is shaped: upright, wide or square, in the order the page
// lists them.
enum class AiAspect { portrait, landscape, square };

// The image's width and height in pixels, as a generation request carries them.
int widthOf(AiAspect aspect);
int heightOf(AiAspect aspect);
// The aspect's name on its chip, in the user's language.
QString labelOf(AiAspect aspect, const AppLocalizations &strings);

} // namespace velorin
