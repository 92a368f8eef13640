#include "win32/facilities/system_accent.h"

#include <dwmapi.h>

namespace velorin::win32 {

std::optional<uint32_t> ReadAccentColour(GetColorizationColorFn getColour) {
    DWORD colour = 0;
    BOOL opaque = FALSE;
    if (getColour(&colour, &opaque) != S_OK) return std::nullopt;
    // 0xAARRGGBB: the alpha is the glass's, not the colour's.
    return colour & 0x00FFFFFFu;
}

std::optional<uint32_t> ReadAccentColour() {
    return ReadAccentColour(DwmGetColorizationColor);
}

} // namespace velorin::win32
