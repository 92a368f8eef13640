#pragma once

#include <windows.h>

namespace velorin::win32 {

// Makes the window's title bar dark or light as the user's "apps use light
// theme" setting says; without that setting (or with one of another type) the
// title bar keeps its look.
void ApplyTitleBarTheme(HWND window);

// The system call that sets a window attribute (DwmSetWindowAttribute);
// tests put a recorder in its place.
using SetWindowAttributeFn = HRESULT(WINAPI *)(HWND window, DWORD attribute, LPCVOID value, DWORD size);
void SetTitleBarAttributeSetter(SetWindowAttributeFn setter);

// The dark-mode attribute of the title bar.
inline constexpr DWORD kUseImmersiveDarkMode = 20;

} // namespace velorin::win32
