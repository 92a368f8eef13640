#pragma once

#include <QString>

namespace velorin {

class AppLocalizations;

// The shapes an AI image can be made in.
enum class AiAspect { portrait, landscape, square };

// The image size in pixels the generation server is asked for.
int widthOf(AiAspect aspect);
int heightOf(AiAspect aspect);
// The shape's name as the AI page shows it, in the current language.
QString labelOf(AiAspect aspect, const AppLocalizations &strings);

} // namespace velorin
