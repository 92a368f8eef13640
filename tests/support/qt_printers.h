#pragma once

#include <iosfwd>

class QSize;

// How test failures show Qt values that GoogleTest would print as bytes.
// Declared beside the type's own namespace, so the printer finds them.

// "2000 x 1250".
void PrintTo(const QSize &size, std::ostream *out);
