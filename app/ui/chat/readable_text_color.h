#pragma once

#include <QColor>

namespace velorin {

// Black on a background whose relative luminance is above 0.5, white on any
// other (also when the luminance is not a number). Alpha is not looked at.
QColor readableTextColorFor(const QColor &background);

} // namespace velorin
