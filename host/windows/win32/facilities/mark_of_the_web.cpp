/*
 * Writes the zone text into a named stream attached to an existing file, leaving the file's own
 * content alone. The volume is asked first whether it supports such streams, so that case is told
 * apart from a failed write. A volume that cannot be queried also counts as having none.
 */
#include "win32/facilities/mark_of_the_web.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace velorin::win32 {

namespace {

bool VolumeKeepsStreams(const std::wstring &path) {
    std::vector<wchar_t> root(path.size() + 1, L'\0');
    if (!GetVolumePathNameW(path.c_str(), root.data(), static_cast<DWORD>(root.size()))) return false;
    DWORD flags = 0;
    if (!GetVolumeInformationW(root.data(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) return false;
    return (flags & FILE_NAMED_STREAMS) != 0;
}

} // namespace

MarkResult MarkAsDownloaded(const std::wstring &path) {
    // Must come first: creating a stream on a missing path would create an empty file to carry it.
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return MarkResult::Failed;
    if (!VolumeKeepsStreams(path)) return MarkResult::NoStreams;
    const std::wstring stream = path + L":Zone.Identifier";
    // CREATE_ALWAYS empties an existing mark, so no tail of a longer one remains.
    HANDLE file = CreateFileW(stream.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return MarkResult::Failed;
    const DWORD length = static_cast<DWORD>(std::strlen(kZoneIdentifierText));
    DWORD written = 0;
    const bool ok = WriteFile(file, kZoneIdentifierText, length, &written, nullptr) && written == length;
    CloseHandle(file);
    return ok ? MarkResult::Marked : MarkResult::Failed;
}

} // namespace velorin::win32
