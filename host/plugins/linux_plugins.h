#pragma once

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
// facility Linux lacks gets a channel "velorin/<name>" that answers every call
// as unsupported. Answers the names in the order they were registered.
std::vector<std::string> registerLinuxPlugins(platform::PluginRegistry &registry, MainWindow *window);

// The failure of a call to a facility this system lacks.
QString unsupportedFacilityError(const QString &name);

} // namespace velorin::host
