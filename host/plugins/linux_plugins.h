#pragma once

namespace velorin::platform {
class PluginRegistry;
}

namespace velorin::host {

// Registers the Linux back end of every facility the app reaches natively.
void registerLinuxPlugins(platform::PluginRegistry &registry);

} // namespace velorin::host
