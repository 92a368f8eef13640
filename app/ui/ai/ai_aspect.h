#pragma once

#include <QString>

namespace velorin {

class AppLocalizations;

// The shapes a user can ask an AI image in, in the order of the page's chips.
enum class AiAspect { portrait, landscape, square };

// The pixel size a generation request names: 960 along the long side and
// 544 along the short one, 544 each way for a square.
int widthOf(AiAspect aspect);
int heightOf(AiAspect aspect);
// What the aspect's chip reads in the user's language.
QString labelOf(AiAspect aspect, const AppLocalizations &strings);

} // namespace velorin
