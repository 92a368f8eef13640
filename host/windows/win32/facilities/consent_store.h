#pragma once

#include <windows.h>

namespace velorin::win32 {

// What the user chose in Windows' privacy settings for a device.
enum class Consent { Allowed, Denied, NotSet };

enum class ConsentDevice { Microphone, Camera };

// Reads the user's choice from the privacy settings' consent store under
// `root` (HKEY_CURRENT_USER in the program).
Consent ReadConsent(HKEY root, ConsentDevice device);

} // namespace velorin::win32
