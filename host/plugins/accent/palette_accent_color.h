#pragma once

#include <velorin/platform/accent_color.h>

namespace velorin::host {

// The desktop's accent as Qt's palette carries it: its highlight colour.
class PaletteAccentColor : public platform::AccentColor {
public:
    QColor accentColor() const override;
};

} // namespace velorin::host
