#pragma once

#include <QString>

namespace velorin::platform {
class PluginRegistry;
}

namespace velorin::host {

// A native plugin this system lacks: its channel "velorin/<name>" answers
// every call with `unsupportedFacilityError`, so the app learns why instead
// of finding nothing.
void registerUnsupportedFacility(platform::PluginRegistry &registry, const QString &name);
QString unsupportedFacilityError(const QString &name);

} // namespace velorin::host
