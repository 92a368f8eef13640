/*
 * Looks up one device's consent in the registry and treats anything but an exact "Allow" or "Deny"
 * as not set.
 */
#include "win32/facilities/consent_store.h"

#include <string>

namespace velorin::win32 {

Consent ReadConsent(HKEY root, ConsentDevice device) {
    const std::wstring key =
        std::wstring(L"Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\") +
        (device == ConsentDevice::Microphone ? L"microphone" : L"webcam");
    wchar_t value[16] = {};
    DWORD size = sizeof(value);
    // A value of another type, or one longer than 15 characters plus the terminator, fails here
    // too.
    if (RegGetValueW(root, key.c_str(), L"Value", RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return Consent::NotSet;
    if (std::wstring(value) == L"Allow") return Consent::Allowed;
    if (std::wstring(value) == L"Deny") return Consent::Denied;
    return Consent::NotSet;
}

} // namespace velorin::win32
