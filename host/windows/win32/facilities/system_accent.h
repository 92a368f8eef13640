#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

namespace velorin::win32 {

using GetColorizationColorFn = HRESULT(WINAPI *)(DWORD *colour, BOOL *opaqueBlend);

// The accent colour the user chose in Windows, as opaque 0xRRGGBB; none when
// the window manager does not tell.
std::optional<uint32_t> ReadAccentColour(GetColorizationColorFn getColour);
std::optional<uint32_t> ReadAccentColour();

} // namespace velorin::win32
