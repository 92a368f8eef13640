/*
 * Fills the notification data for a balloon and sends it as a change to an existing tray icon.
 * NIM_MODIFY finds the icon by window and id, so it must have been added before.
 */
#include "win32/facilities/tray_balloon.h"

namespace velorin::win32 {

namespace {

// Copies at most `capacity - 1` characters and the terminator.
template <size_t capacity>
void CopyCut(wchar_t (&field)[capacity], const std::wstring &text) {
    size_t length = text.size() < capacity - 1 ? text.size() : capacity - 1;
    // For a 64-unit field a 70-unit text is cut to 63; if the 63rd unit is a high surrogate, 62
    // are kept.
    if (length < text.size() && length > 0 && IS_HIGH_SURROGATE(text[length - 1])) --length;
    text.copy(field, length);
    field[length] = L'\0';
}

} // namespace

NOTIFYICONDATAW BalloonFor(HWND window, UINT iconId, const std::wstring &title, const std::wstring &body) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = iconId;
    // NIF_INFO alone leaves the icon's image and tooltip as they are.
    data.uFlags = NIF_INFO;
    data.dwInfoFlags = NIIF_INFO;
    CopyCut(data.szInfoTitle, title);
    CopyCut(data.szInfo, body);
    return data;
}

bool ShowBalloon(HWND window, UINT iconId, const std::wstring &title, const std::wstring &body,
                 ShellNotifyIconFn notifyIcon) {
    NOTIFYICONDATAW data = BalloonFor(window, iconId, title, body);
    return notifyIcon(NIM_MODIFY, &data) != FALSE;
}

} // namespace velorin::win32
