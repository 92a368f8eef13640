#pragma once

#include <string>
#include <vector>

namespace velorin::win32 {

// What the engine is started with: where its files and the app library lie,
// and the app's arguments.
struct EngineProject {
    std::wstring assetsPath;
    std::wstring icuDataPath;
    std::wstring appLibraryPath;
    // Empty: the app library's default entry.
    std::string entryPoint;
    std::vector<std::string> entryPointArguments;
};

inline constexpr const wchar_t *kEngineDataFolder = L"data";

// The project for the engine's files in `dataFolder`.
EngineProject MakeEngineProject(const std::wstring &dataFolder);

// `name` in the folder of the running executable. A start from the login
// entry or from a shortcut runs in another working folder, where a relative
// path would find nothing.
std::wstring BesideExecutable(const std::wstring &name);

} // namespace velorin::win32
