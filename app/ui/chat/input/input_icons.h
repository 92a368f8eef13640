#pragma once

#include <QColor>
#include <QIcon>

namespace velorin {

// The composer's symbols, by their Material names.
QIcon inputIcon(const char *materialName, int size, QColor color);

} // namespace velorin
