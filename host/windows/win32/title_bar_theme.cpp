/*
 * Reads the user's theme setting and passes its inverse to the window as the dark-mode flag. The
 * setter is shared by the whole process, so a replacement stays until another call; null brings
 * back DwmSetWindowAttribute.
 */
#include "win32/title_bar_theme.h"

#include <dwmapi.h>

namespace velorin::win32 {

namespace {
SetWindowAttributeFn s_setAttribute = DwmSetWindowAttribute;
}

void SetTitleBarAttributeSetter(SetWindowAttributeFn setter) {
    s_setAttribute = setter ? setter : DwmSetWindowAttribute;
}

void ApplyTitleBarTheme(HWND window) {
    DWORD lightTheme = 0;
    DWORD size = sizeof(lightTheme);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &lightTheme, &size) != ERROR_SUCCESS)
        return;
    const BOOL dark = lightTheme == 0 ? TRUE : FALSE;
    s_setAttribute(window, kUseImmersiveDarkMode, &dark, sizeof(dark));
}

} // namespace velorin::win32
