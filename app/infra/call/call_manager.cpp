#include "infra/call/call_manager.h"

#include "composition/providers/navigator_key.h"
#include "core/utils/log.h"
#include "infra/call/call_ring_helper.h"
#include "infra/websocket/websocket_event_streams.h"
#include "infra/websocket/websocket_manager.h"

#include <nlohmann/json.hpp>

namespace velorin {

namespace {
constexpr const char *kTag = "[Velorin call]";
}

CallManager::CallManager(std::shared_ptr<WebSocketManager> socket, std::shared_ptr<NavigatorKey> navigator,
                         std::shared_ptr<ContactRepository> contacts, std::unique_ptr<CallRingHelper> ringHelper,
                         bool waitingForNavigator)
    : m_socket(std::move(socket)), m_navigator(std::move(navigator)), m_contacts(std::move(contacts)),
      m_ringHelper(std::move(ringHelper)), m_waitingForNavigator(waitingForNavigator) {}

CallManager::~CallManager() {
    dispose();
}

QCoro::Task<void> CallManager::start() {
    if (m_callSignals || !m_socket) co_return;
    auto *events = m_socket->events();
    m_callSignals = QObject::connect(events, &WebSocketEventStreams::callSignals, events, [](const DecodedFrame &frame) {
        const auto &json = frame.json();
        const auto type = json.is_object() && json.contains("type") && json["type"].is_string()
                              ? QString::fromStdString(json["type"].get<std::string>())
                              : QString();
        logTagged(kTag) << "calls are not available yet;" << type << "not taken";
    });
    co_return;
}

void CallManager::dispose() {
    QObject::disconnect(m_callSignals);
    m_callSignals = {};
}

} // namespace velorin
