#pragma once

#include <windows.h>

namespace velorin::win32 {

enum class BlockingResult { Applied, Unsupported, Failed };

// Keeps the window out of screenshots and screen recordings. Excluding a
// window from capture exists from Windows 10 version 2004 (build 19041); on
// older systems blocking is reported unsupported, so the setting is never
// stored as on where nothing blocks.
class ScreenshotBlocking {
public:
    static constexpr DWORD kFirstBuildThatExcludes = 19041;

    using SetAffinityFn = BOOL(WINAPI *)(HWND window, DWORD affinity);
    // `systemBuild` 0: the running system's.
    explicit ScreenshotBlocking(SetAffinityFn setAffinity = SetWindowDisplayAffinity, DWORD systemBuild = 0);

    bool IsSupported() const;
    BlockingResult SetBlocking(HWND window, bool blocking) const;

    // The running system's build number, as the kernel reports it (the
    // compatibility layer would report an older one to an unmanifested caller).
    static DWORD SystemBuild();

private:
    SetAffinityFn m_setAffinity;
    DWORD m_systemBuild;
};

} // namespace velorin::win32
