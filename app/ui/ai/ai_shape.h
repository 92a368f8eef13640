#pragma once

#include <QString>

namespace velorin {

class AppLocalizations;

// The shapes a user can choose for a generated picture.
enum class AiShape { portrait, landscape, square };

// The size in pixels the server is asked to draw a shape at.
int widthOf(AiShape shape);
int heightOf(AiShape shape);
// The shape's name on its chip, in the user's language.
QString labelOf(AiShape shape, const AppLocalizations &strings);

} // namespace velorin
