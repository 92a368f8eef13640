#pragma once

namespace velorin::win32 {

// The ring of an incoming call: the system's alert sound, played without
// waiting. Windows has no vibration to go with it.
void PlayAlertSound();

} // namespace velorin::win32
