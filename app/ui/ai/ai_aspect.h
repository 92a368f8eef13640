#pragma once

#include <QString>

namespace velorin {

class AppLocalizations;

// The shape of an AI image; the AI page offers them in this order.
enum class AiAspect { portrait, landscape, square };

// The size in pixels the image server is asked for.
int widthOf(AiAspect aspect);
int heightOf(AiAspect aspect);
// The label of the aspect's chip, in the user's language.
QString labelOf(AiAspect aspect, const AppLocalizations &strings);

} // namespace velorin
