#pragma once

#include "infra/websocket/websocket_events.h"

#include <QObject>
#include <nlohmann/json_fwd.hpp>

#include <memory>

namespace velorin {

// A frame passed on as the server sent it. Cheap to copy: every listener
// shares the one decoded value.
class DecodedFrame {
public:
    DecodedFrame();
    explicit DecodedFrame(nlohmann::ordered_json json);
    const nlohmann::ordered_json &json() const { return *m_json; }

private:
    std::shared_ptr<const nlohmann::ordered_json> m_json;
};

// The connection's event streams, for screens and services to listen to.
// An event reaches the listeners present at that moment; nothing is replayed.
// Once closed, nothing more is sent.
class WebSocketEventStreams : public QObject {
    Q_OBJECT
public:
    explicit WebSocketEventStreams(QObject *parent = nullptr);
    ~WebSocketEventStreams() override;

    // The last "ai-status" values, for screens that start before the next
    // event.
    bool aiOnline() const { return m_aiOnline; }
    bool canUseAI() const { return m_canUseAI; }

    void publishConnectionState(bool open);
    void publishUserStatus(const UserStatusUpdate &update);
    void publishTyping(const TypingUpdate &update);
    void publishCallSignal(const DecodedFrame &frame);
    void publishAiStatus(bool online);
    void publishAiCapability(bool canUseAI);
    void publishGroupCreated(const DecodedFrame &frame);
    void publishGroupMembersUpdated(const DecodedFrame &frame);
    void publishSyncEvent(const DecodedFrame &frame);
    void publishTraffic(const TrafficUpdate &update);

    // Ends every stream for good and lets go of the listeners.
    void close();
    bool isClosed() const { return m_closed; }

Q_SIGNALS:
    // True when a connection opened with the own key, false when one ends.
    void connectionState(bool open);
    void userStatusUpdates(const velorin::UserStatusUpdate &update);
    void typingUpdates(const velorin::TypingUpdate &update);
    // "call-offer", "call-answer", "call-ice", "call-end".
    void callSignals(const velorin::DecodedFrame &frame);
    void aiStatusUpdates(bool online);
    void aiCapabilityUpdates(bool canUseAI);
    void groupCreated(const velorin::DecodedFrame &frame);
    void groupMembersUpdated(const velorin::DecodedFrame &frame);
    // The device-sync and peer frames, for the chat sync with the phone.
    void syncEvents(const velorin::DecodedFrame &frame);
    void trafficUpdates(const velorin::TrafficUpdate &update);

private:
    bool m_closed = false;
    bool m_aiOnline = false;
    bool m_canUseAI = false;
};

} // namespace velorin
