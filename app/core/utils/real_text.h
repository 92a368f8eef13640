#pragma once

#include <QString>

#include <optional>

namespace velorin {

// The shortest decimal text that reads back to exactly `value`; whole numbers
// keep ".0" (1 is "1.0"), very large and very small magnitudes use an exponent
// ("1e+21", "1e-7"), and the non-finite values are "NaN", "Infinity" and
// "-Infinity". Peers and stored rows read reals written this way.
QString shortestRealText(double value);

// The same digits written without an exponent at any magnitude (1e-7 is
// "0.0000001", 1e21 is "1000000000000000000000.0"), for addresses whose
// readers take no exponent.
QString positionalRealText(double value);

// Reads a real written by `shortestRealText` or in any plain decimal or
// exponent form; white space around it is ignored. A number too small for a
// real reads as 0 of its sign ("1e-400"); one too large for a real ("1e999")
// and any other text that does not read give none.
std::optional<double> parseReal(const QString &text);

} // namespace velorin
