/*
 * Gives a facility this system lacks a channel that answers every method with the same failure.
 * For the name "camera", the channel is "velorin/camera" and the error reads "camera is not
 * supported on this system".
 */
#include "plugins/unsupported_facility.h"

#include <velorin/platform/plugin_registry.h>

namespace velorin::host {

void registerUnsupportedFacility(platform::PluginRegistry &registry, const QString &name) {
    registry.setMethodCallHandler(QStringLiteral("velorin/") + name,
                                  [name](const QString &, const QVariant &) -> QCoro::Task<platform::MethodCallResult> {
                                      co_return platform::MethodCallResult::failure(unsupportedFacilityError(name));
                                  });
}

QString unsupportedFacilityError(const QString &name) {
    return QStringLiteral("%1 is not supported on this system").arg(name);
}

} // namespace velorin::host
