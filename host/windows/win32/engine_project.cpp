/*
 * Builds the paths the engine is started with and resolves names against the executable's folder.
 */
#include "win32/engine_project.h"

#include <windows.h>

namespace velorin::win32 {

EngineProject MakeEngineProject(const std::wstring &dataFolder) {
    EngineProject project;
    project.assetsPath = dataFolder + L"\\assets";
    project.icuDataPath = dataFolder + L"\\icudtl.dat";
    project.appLibraryPath = dataFolder + L"\\app.dll";
    return project;
}

std::wstring BesideExecutable(const std::wstring &name) {
    // Long paths (up to 32,767 characters) are possible: grow until it fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return name;
        // A truncated path returns the full buffer size, so only a smaller length is complete:
        // with 260 characters, 259 fits and 260 means another try with 520.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos) return name;
    // Keeps the separator: C:\App\host.exe and "data" give C:\App\data.
    return path.substr(0, separator + 1) + name;
}

} // namespace velorin::win32
