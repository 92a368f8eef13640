#pragma once

namespace velorin::platform {
class PluginRegistry;
}

namespace velorin::host {
class MainWindow;

// Registers the Linux back end of every facility the app reaches natively;
// the window facilities act on `window`.
void registerLinuxPlugins(platform::PluginRegistry &registry, MainWindow *window);

} // namespace velorin::host
