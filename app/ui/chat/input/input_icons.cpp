/*
 * Gives back an empty icon, whatever name, size or colour comes in.
 */
#include "ui/chat/input/input_icons.h"

namespace velorin {

QIcon inputIcon(const char *materialName, int size, QColor color) {
    Q_UNUSED(materialName);
    Q_UNUSED(size);
    Q_UNUSED(color);
    return {};
}

} // namespace velorin
