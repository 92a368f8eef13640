/*
 * Hands a path to the shell only after its name has passed the list of openable kinds and the path
 * has proved to be an existing file.
 */
#include "win32/facilities/shell_file_opener.h"

#include "win32/launch_arguments.h"

#include <velorin/platform/openable_files.h>

namespace velorin::win32 {

bool ShellFileOpener::OpenFile(const std::wstring &path) const {
    if (path.empty() || !platform::isOpenableFileName(WideToUtf8(path.c_str()))) return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A folder can carry a file's extension, so the name check alone would let it through.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    // ShellExecute answers a value above 32 when it started something.
    const auto result = m_shellExecute(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

} // namespace velorin::win32
