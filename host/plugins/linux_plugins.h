#pragma once

#include <string>
#include <vector>

namespace velorin::platform {
class PluginRegistry;
}

namespace velorin::host {
class MainWindow;

// Registers the Linux back end of every native plugin, in the fixed order of
// `platform::kNativePluginNames`; the window facilities act on `window`. A
// facility Linux lacks answers as unsupported (`registerUnsupportedFacility`).
// Answers the names in the order they were registered.
std::vector<std::string> registerLinuxPlugins(platform::PluginRegistry &registry, MainWindow *window);

} // namespace velorin::host
