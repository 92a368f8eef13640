#pragma once

#include <qcoro/qcorotask.h>

namespace velorin {

namespace platform {
class PluginRegistry;
}

// Asks the platform to keep the window out of screen captures, through the
// program's own channel "velorin/security". No platform of this program
// answers it yet; the request then reports that it was not applied.
class SecurityHelper {
public:
    static constexpr const char *kChannel = "velorin/security";
    static constexpr const char *kSetSecureFlag = "setSecureFlag";

    // `registry` outlives this object.
    explicit SecurityHelper(const platform::PluginRegistry &registry);

    // Never fails: true when the platform applied the request.
    QCoro::Task<bool> setScreenshotBlocking(bool enabled);

private:
    const platform::PluginRegistry &m_registry;
};

} // namespace velorin
