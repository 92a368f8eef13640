#pragma once

namespace velorin::platform {

// The one argument the program takes: given by the login autostart entry, it
// starts the program hidden in the tray (where the desktop offers a tray).
inline constexpr const char *kStartInTrayArgument = "--start-in-tray";

} // namespace velorin::platform
