#pragma once

#include <string>

class QSize;

namespace velorin::test {

// "2000 x 1250": sizes compared as texts read plainly in a failure, where
// GoogleTest would print the bytes of a QSize.
std::string sizeText(QSize size);

} // namespace velorin::test
