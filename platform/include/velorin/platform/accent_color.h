#pragma once

#include <QColor>

namespace velorin::platform {

// The accent colour the user chose for the desktop.
class AccentColor {
public:
    static constexpr const char *kInterfaceName = "velorin.AccentColor";
    virtual ~AccentColor() = default;

    // Invalid when the system does not tell.
    virtual QColor accentColor() const = 0;
};

} // namespace velorin::platform
