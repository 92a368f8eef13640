/*
 * Plays the sound that the user's Windows sound scheme assigns to Asterisk.
 */
#include "win32/facilities/alert_sound.h"

#include <windows.h>

namespace velorin::win32 {

void PlayAlertSound() {
    MessageBeep(MB_ICONASTERISK);
}

} // namespace velorin::win32
