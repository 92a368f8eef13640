/*
 * Sends the screenshot request over the plugin channel and reports only whether the call went
 * through.
 */
#include "core/security/security_helper.h"

#include <velorin/platform/plugin_registry.h>

#include <QVariantMap>

namespace velorin {

SecurityHelper::SecurityHelper(const platform::PluginRegistry &registry) : m_registry(registry) {}

QCoro::Task<bool> SecurityHelper::setScreenshotBlocking(bool enabled) {
    const QVariantMap arguments{{QStringLiteral("enabled"), enabled}};
    auto result = co_await m_registry.invokeMethod(QString::fromLatin1(kChannel), QString::fromLatin1(kSetSecureFlag),
                                                   arguments);
    // A failed call becomes false instead of an exception; the returned value is not looked at.
    co_return result.ok;
}

} // namespace velorin
