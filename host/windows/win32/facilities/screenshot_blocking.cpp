/*
 * Sets a window's display affinity through a replaceable function, but only when the build number
 * is high enough. The build is fixed at construction, so IsSupported keeps its answer for the
 * object's life.
 */
#include "win32/facilities/screenshot_blocking.h"

namespace velorin::win32 {

namespace {
// Not in every SDK's headers yet.
constexpr DWORD kExcludeFromCapture = 0x00000011;
} // namespace

// If SystemBuild fails it returns 0, which is below 19041, so an unknown system counts as
// unsupported.
ScreenshotBlocking::ScreenshotBlocking(SetAffinityFn setAffinity, DWORD systemBuild)
    : m_setAffinity(setAffinity), m_systemBuild(systemBuild ? systemBuild : SystemBuild()) {}

bool ScreenshotBlocking::IsSupported() const {
    return m_systemBuild >= kFirstBuildThatExcludes;
}

BlockingResult ScreenshotBlocking::SetBlocking(HWND window, bool blocking) const {
    // Turning blocking off is also reported as Unsupported on older builds, without calling the
    // setter.
    if (!IsSupported()) return BlockingResult::Unsupported;
    if (!m_setAffinity(window, blocking ? kExcludeFromCapture : WDA_NONE)) return BlockingResult::Failed;
    return BlockingResult::Applied;
}

DWORD ScreenshotBlocking::SystemBuild() {
    using RtlGetVersionFn = LONG(WINAPI *)(OSVERSIONINFOW *);
    // ntdll is loaded in every Windows process, so the handle is only looked up and must not be
    // freed.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto getVersion =
        reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void *>(GetProcAddress(ntdll, "RtlGetVersion")));
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!getVersion || getVersion(&version) != 0) return 0;
    return version.dwBuildNumber;
}

} // namespace velorin::win32
