#pragma once

#include "method_channel.h"

#include <map>
#include <memory>
#include <string>

namespace velorin::platform {

// Hands the app the host's implementation of each facility. An interface is
// found by its `kInterfaceName`, not by RTTI, so lookups hold across the
// boundary between the program and the separately loaded app library.
class PluginRegistry {
public:
    template <typename Interface>
    void provide(std::shared_ptr<Interface> implementation) {
        m_interfaces[Interface::kInterfaceName] = std::move(implementation);
    }

    // Null when the host registered nothing for this facility.
    template <typename Interface>
    std::shared_ptr<Interface> get() const {
        auto it = m_interfaces.find(Interface::kInterfaceName);
        if (it == m_interfaces.end()) return nullptr;
        return std::static_pointer_cast<Interface>(it->second);
    }

    void setMethodCallHandler(const QString &channel, MethodCallHandler handler) {
        m_channels[channel] = std::move(handler);
    }

    bool hasMethodChannel(const QString &channel) const { return m_channels.count(channel) > 0; }

    // A channel with no native side answers with a failure naming it.
    QCoro::Task<MethodCallResult> invokeMethod(QString channel, QString method, QVariant arguments) const {
        auto it = m_channels.find(channel);
        if (it == m_channels.end()) {
            co_return MethodCallResult::failure(
                QStringLiteral("No native implementation for method %1 on channel %2").arg(method, channel));
        }
        auto handler = it->second;
        auto result = co_await handler(method, arguments);
        co_return result;
    }

private:
    std::map<std::string, std::shared_ptr<void>> m_interfaces;
    std::map<QString, MethodCallHandler> m_channels;
};

} // namespace velorin::platform
