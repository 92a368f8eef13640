/*
 * Turns the process's wide command line into UTF-8 strings, using one converter that also serves
 * single texts.
 */
#include "win32/launch_arguments.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>

namespace velorin::win32 {

namespace {
constexpr size_t kMaxConvertedCharacters = 32767;
}

std::string WideToUtf8(const wchar_t *text) {
    if (!text) return {};
    // The length leaves out the terminator, so the converted size does too and the string gets
    // exactly the text's bytes.
    const int length = static_cast<int>(wcsnlen(text, kMaxConvertedCharacters));
    // The flag makes ill-formed text fail instead of being replaced. A length of 0 fails as well,
    // so empty text leaves by the same return.
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
    if (size == 0) return {};
    std::string result(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, result.data(), size, nullptr, nullptr) == 0)
        return {};
    return result;
}

std::vector<std::string> ReadLaunchArguments() {
    int count = 0;
    wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) return {};
    std::vector<std::string> result;
    for (int i = 1; i < count; ++i) result.push_back(WideToUtf8(arguments[i]));
    // The array and its strings are one block, freed by this single call.
    LocalFree(arguments);
    return result;
}

} // namespace velorin::win32
