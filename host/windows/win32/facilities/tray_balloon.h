#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>

namespace velorin::win32 {

// Desktop notifications as the tray icon's balloon: what the system offers
// without the runtime that toasts need.
using ShellNotifyIconFn = BOOL(WINAPI *)(DWORD message, PNOTIFYICONDATAW data);

// The icon's data for a balloon. Texts longer than the system's fields are
// cut at a character boundary, never inside a surrogate pair.
NOTIFYICONDATAW BalloonFor(HWND window, UINT iconId, const std::wstring &title, const std::wstring &body);

bool ShowBalloon(HWND window, UINT iconId, const std::wstring &title, const std::wstring &body,
                 ShellNotifyIconFn notifyIcon = Shell_NotifyIconW);

} // namespace velorin::win32
