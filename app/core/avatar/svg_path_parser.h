#pragma once

#include <QStringView>

class QPainterPath;

namespace velorin {

// Reads the subset of SVG path data that the avatar artwork is written in:
// M L H V C S Q T A Z, absolute and relative, with implicit repeats. Numbers
// have no exponent. Malformed commands, and numbers after a close, end the
// path quietly with what was built so far; a sign or point without a digit
// throws FormatException "Invalid double". The result fills by the non-zero
// winding rule. Pure and safe to call from any thread.
QPainterPath parseSvgPath(QStringView text);

} // namespace velorin
