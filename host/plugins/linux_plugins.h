#pragma once

#include "plugins/media/media_module.h"

#include <QString>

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
// Calls, the ring and voice recording load the media module at
// `mediaModulePath` at their first use. Answers the names in the order they
// were registered.
std::vector<std::string> registerLinuxPlugins(platform::PluginRegistry &registry, MainWindow *window,
                                              const QString &mediaModulePath = defaultMediaModulePath());

} // namespace velorin::host
