/*
 * Joins width and height; a default QSize gives "-1 x -1".
 */
#include "support/size_text.h"

#include <QSize>

namespace velorin::test {

std::string sizeText(QSize size) {
    return std::to_string(size.width()) + " x " + std::to_string(size.height());
}

} // namespace velorin::test
