#pragma once

#include <QString>

namespace velorin {

class AppLocalizations;

// The shape of the image the user asks for, in the order the page offers them.
enum class AiAspect { portrait, landscape, square };

// The size in pixels asked of the server: 960 on the long side, 544 on the
// short one (a square is 544 on both).
int widthOf(AiAspect aspect);
int heightOf(AiAspect aspect);
// The label of the aspect's chip in the UI language.
QString labelOf(AiAspect aspect, const AppLocalizations &strings);

} // namespace velorin
