/*
 * Looks up the ProductVersion string of a file, or of the running executable when no path is
 * given. Each lookup step that fails ends in an empty string, so callers get no reason.
 */
#include "win32/version_block.h"

#include "win32/launch_arguments.h"

#include <windows.h>

#include <vector>

namespace velorin::win32 {

std::string ReadProductVersion(const std::wstring &path) {
    std::wstring file = path;
    if (file.empty()) {
        wchar_t own[MAX_PATH * 4];
        const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH * 4);
        // A full buffer means the path was cut short, so that length is rejected along with 0.
        if (length == 0 || length >= MAX_PATH * 4) return {};
        file.assign(own, length);
    }
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<char> block(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data())) return {};
    wchar_t *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\StringFileInfo\\040904e4\\ProductVersion", reinterpret_cast<void **>(&value),
                        &length) ||
        !value)
        return {};
    // `value` points into `block`, so the text is converted before the buffer goes.
    return WideToUtf8(value);
}

} // namespace velorin::win32
