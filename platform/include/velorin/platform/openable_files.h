#pragma once

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>

namespace velorin::platform {

// Kinds of received file the program hands to the system's associated
// program: documents, pictures, sound, video and archives. Anything else (programs,
// scripts, shortcuts, installers, web pages) is never opened, so a file a
// peer sent cannot run code by a click. Plain C++: the Windows program's
// Win32 layer reads it too.
inline constexpr std::array<std::string_view, 30> kOpenableExtensions = {
    "pdf", "txt", "csv", "rtf", "odt", "ods", "odp", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "ics", "jpg",
    "jpeg", "png", "gif", "webp", "heic", "bmp", "mp3", "m4a", "ogg", "wav", "opus", "mp4", "mov", "webm", "zip",
};

// Whether the file, by the extension after its name's last dot (any case), may
// be opened with its associated program.
inline bool isOpenableFileName(std::string_view fileName) {
    const size_t separator = fileName.find_last_of("/\\");
    if (separator != std::string_view::npos) fileName.remove_prefix(separator + 1);
    const size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string extension(fileName.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(kOpenableExtensions.begin(), kOpenableExtensions.end(), extension) != kOpenableExtensions.end();
}

} // namespace velorin::platform
