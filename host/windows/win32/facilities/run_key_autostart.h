#pragma once

#include <windows.h>

#include <string>

namespace velorin::win32 {

// Start at login as the user's Run value: the executable's path, quoted, and
// the tray argument, so the program starts hidden in the tray and a path with
// spaces starts the program and nothing else.
class RunKeyAutostart {
public:
    static constexpr const wchar_t *kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    static constexpr const wchar_t *kValueName = L"velorin";

    // `root` is HKEY_CURRENT_USER in the program.
    RunKeyAutostart(HKEY root, std::wstring executablePath);

    std::wstring Command() const;
    // On only when the value exists and starts exactly this command.
    bool IsEnabled() const;
    // Answers whether the system now holds the wanted state.
    bool SetEnabled(bool enabled) const;

private:
    HKEY m_root;
    std::wstring m_executablePath;
};

} // namespace velorin::win32
