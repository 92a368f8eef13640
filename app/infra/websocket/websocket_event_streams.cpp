/*
 * Passes connection events on as Qt signals, each publish method emitting its own one until
 * close() sets m_closed. Frames travel as a DecodedFrame, whose shared JSON is const, so no
 * listener can change what another reads.
 */
#include "infra/websocket/websocket_event_streams.h"

#include <nlohmann/json.hpp>

namespace velorin {

// Points at a JSON null rather than at nothing, so json() can also be called on a default-built
// frame.
DecodedFrame::DecodedFrame() : m_json(std::make_shared<const nlohmann::ordered_json>()) {}

DecodedFrame::DecodedFrame(nlohmann::ordered_json json)
    : m_json(std::make_shared<const nlohmann::ordered_json>(std::move(json))) {}

WebSocketEventStreams::WebSocketEventStreams(QObject *parent) : QObject(parent) {}

WebSocketEventStreams::~WebSocketEventStreams() = default;

void WebSocketEventStreams::publishConnectionState(bool open) {
    if (!m_closed) Q_EMIT connectionState(open);
}

void WebSocketEventStreams::publishUserStatus(const UserStatusUpdate &update) {
    if (!m_closed) Q_EMIT userStatusUpdates(update);
}

void WebSocketEventStreams::publishTyping(const TypingUpdate &update) {
    if (!m_closed) Q_EMIT typingUpdates(update);
}

void WebSocketEventStreams::publishCallSignal(const DecodedFrame &frame) {
    if (!m_closed) Q_EMIT callSignals(frame);
}

void WebSocketEventStreams::publishAiStatus(bool online) {
    // Stored before the signal, so a slot that asks aiOnline() sees the new value, and outside the
    // check, so it is still updated after close().
    m_aiOnline = online;
    if (!m_closed) Q_EMIT aiStatusUpdates(online);
}

void WebSocketEventStreams::publishAiCapability(bool canUseAI) {
    m_canUseAI = canUseAI;
    if (!m_closed) Q_EMIT aiCapabilityUpdates(canUseAI);
}

void WebSocketEventStreams::publishGroupCreated(const DecodedFrame &frame) {
    if (!m_closed) Q_EMIT groupCreated(frame);
}

void WebSocketEventStreams::publishGroupMembersUpdated(const DecodedFrame &frame) {
    if (!m_closed) Q_EMIT groupMembersUpdated(frame);
}

void WebSocketEventStreams::publishSyncEvent(const DecodedFrame &frame) {
    if (!m_closed) Q_EMIT syncEvents(frame);
}

void WebSocketEventStreams::publishTraffic(const TrafficUpdate &update) {
    if (!m_closed) Q_EMIT trafficUpdates(update);
}

void WebSocketEventStreams::close() {
    // The flag silences listeners that connect later; the disconnect only drops those present now.
    m_closed = true;
    disconnect(this, nullptr, nullptr, nullptr);
}

} // namespace velorin
