#pragma once

#include <array>
#include <string_view>

namespace velorin::platform {

// The native plugins each host registers, under these names and in this
// order, on every system. A facility a system lacks registers its
// "unsupported" form, never nothing. Plain C++: the Windows program's Win32
// layer, which has no Qt, reads it too.
inline constexpr std::array<std::string_view, 18> kNativePluginNames = {
    "connectivity",       // network connectivity changes
    "dropped_files",      // files dropped onto the window
    "accent_color",       // the system accent colour
    "file_dialogs",       // file open and save dialogs
    "auth_bridge",        // the sign-in service's bridge
    "core_bridge",        // the sign-in service's core bridge
    "secure_storage",     // secure key/value storage
    "webrtc",             // peer connections with camera and microphone capture
    "gallery_saver",      // saving images and videos to the picture gallery
    "location",           // location
    "user_verification",  // local user verification
    "notifications",      // desktop notifications
    "permissions",        // microphone and camera permissions
    "display_info",       // display information
    "share",              // the share dialog
    "tray",               // the tray icon and its menu
    "url_launcher",       // opening URLs and files
    "window_control",     // window control
};

} // namespace velorin::platform
