#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>

namespace velorin::win32 {

// The shell's open operation (ShellExecuteW); tests put a recorder in its place.
using ShellExecuteFn = HINSTANCE(WINAPI *)(HWND window, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters,
                                           LPCWSTR folder, INT show);

// Opens a file with the program Windows associates with it. The path goes to
// the shell as the file to open, never as part of a command line, and only
// kinds on the safe list are opened.
class ShellFileOpener {
public:
    explicit ShellFileOpener(ShellExecuteFn shellExecute = ShellExecuteW) : m_shellExecute(shellExecute) {}

    // False when the kind is not on the safe list, the file is missing or no
    // program could be started.
    bool OpenFile(const std::wstring &path) const;

private:
    ShellExecuteFn m_shellExecute;
};

} // namespace velorin::win32
