/*
 * Turns start at login on and off through one registry value. Command builds the text that
 * SetEnabled writes and IsEnabled compares, so a value naming another path or other arguments
 * reads as off.
 */
#include "win32/facilities/run_key_autostart.h"

#include <velorin/platform/start_options.h>

#include <vector>

namespace velorin::win32 {

RunKeyAutostart::RunKeyAutostart(HKEY root, std::wstring executablePath)
    : m_root(root), m_executablePath(std::move(executablePath)) {}

std::wstring RunKeyAutostart::Command() const {
    std::wstring command = L"\"" + m_executablePath + L"\" ";
    // Widening character by character is right only while the argument is plain ASCII.
    for (const char *c = platform::kStartInTrayArgument; *c; ++c) command += static_cast<wchar_t>(*c);
    return command;
}

bool RunKeyAutostart::IsEnabled() const {
    DWORD size = 0;
    if (RegGetValueW(m_root, kRunKey, kValueName, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return false;
    // The size is in bytes: 20 bytes give 10 characters, plus one spare. If the value outgrows the
    // buffer before the second read, that read fails and the answer is off.
    std::vector<wchar_t> value(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegGetValueW(m_root, kRunKey, kValueName, RRF_RT_REG_SZ, nullptr, value.data(), &size) != ERROR_SUCCESS)
        return false;
    return std::wstring(value.data()) == Command();
}

bool RunKeyAutostart::SetEnabled(bool enabled) const {
    if (!enabled) {
        const LSTATUS status = RegDeleteKeyValueW(m_root, kRunKey, kValueName);
        // A value that is already absent is the wanted state, not an error.
        return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
    }
    const std::wstring command = Command();
    const LSTATUS status = RegSetKeyValueW(m_root, kRunKey, kValueName, REG_SZ, command.c_str(),
                                           static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    return status == ERROR_SUCCESS && IsEnabled();
}

} // namespace velorin::win32
