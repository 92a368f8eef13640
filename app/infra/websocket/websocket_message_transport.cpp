/*
 * Forwards each chat or group request to the outgoing frames of the current connection and hands
 * back their answer, whether the frame reached the socket. The api object is fetched from the
 * manager on each call and not stored, so a call after a reconnect writes to the new connection.
 * The manager is watched through a QPointer and not owned: once it is gone, the methods that
 * return bool answer false, and of the two confirmations only the delivery one is kept for later.
 */
#include "infra/websocket/websocket_message_transport.h"

#include "core/phone_utils.h"
#include "infra/websocket/websocket_manager.h"
#include "infra/websocket/websocket_outgoing_api.h"
#include "models/pending_delivery.h"

namespace velorin {

// `manager` may be null, but `pendingDeliveries` may not: it is dereferenced without a test when
// there is no manager.
WebSocketMessageTransport::WebSocketMessageTransport(WebSocketManager *manager,
                                                     std::shared_ptr<PendingDelivery> pendingDeliveries)
    : m_manager(manager), m_pendingDeliveries(std::move(pendingDeliveries)) {}

bool WebSocketMessageTransport::sendMessage(const OutgoingMessage &message) {
    return m_manager && m_manager->outgoing()->sendMessage(message);
}

bool WebSocketMessageTransport::sendVoteRequest(const QString &messageId, const QString &optionId,
                                                const QString &roomId) {
    return m_manager && m_manager->outgoing()->sendVoteRequest(messageId, optionId, roomId);
}

bool WebSocketMessageTransport::sendPinRequest(bool isPinned, const QString &messageId, const QString &roomId) {
    return m_manager && m_manager->outgoing()->sendPinRequest(isPinned, messageId, roomId);
}

bool WebSocketMessageTransport::sendDeleteRequest(const QString &messageId, const QString &roomId) {
    return m_manager && m_manager->outgoing()->sendDeleteRequest(messageId, roomId);
}

// The flag is dropped, because the edit frame carries `isEncrypted` as true whatever the caller
// passes.
bool WebSocketMessageTransport::sendEditRequest(bool, const QString &messageId, const QString &newText,
                                                const QString &roomId) {
    return m_manager && m_manager->outgoing()->sendEditRequest(messageId, newText, roomId);
}

bool WebSocketMessageTransport::sendReaction(const QString &emoji, const QString &messageId, const QString &roomId) {
    return m_manager && m_manager->outgoing()->sendReaction(emoji, messageId, roomId);
}

void WebSocketMessageTransport::sendReadConfirmation(const QString &messageId, const QString &to) {
    // Without a manager the confirmation is dropped, and the caller gets no sign of it.
    if (m_manager) m_manager->outgoing()->sendReadConfirmation(messageId, to);
}

void WebSocketMessageTransport::sendDeliveryConfirmation(const QString &messageId, const QString &to) {
    // With a manager the api itself queues an acknowledgement that fails to go out, so only the
    // missing manager is handled here. The number is cleaned as the api cleans it, so both paths
    // store a peer in the same form.
    if (m_manager) m_manager->outgoing()->sendDeliveryConfirmation(messageId, to);
    else m_pendingDeliveries->add(cleanPhoneOrRoomId(to), messageId);
}

bool WebSocketMessageTransport::sendLeaveGroup(const QString &groupId) {
    return m_manager && m_manager->outgoing()->sendLeaveGroup(groupId);
}

bool WebSocketMessageTransport::sendContactDelete(const QString &phone) {
    return m_manager && m_manager->outgoing()->sendContactDelete(phone);
}

bool WebSocketMessageTransport::sendCreateGroup(const QStringList &members, const QString &name) {
    return m_manager && m_manager->outgoing()->sendCreateGroup(members, name);
}

bool WebSocketMessageTransport::sendAddGroupMembers(const QString &groupId, const QStringList &members) {
    return m_manager && m_manager->outgoing()->sendAddGroupMembers(groupId, members);
}

bool WebSocketMessageTransport::sendGroupUpdate(const QString &groupId, const QString &name,
                                                const std::optional<QString> &profilePhotoUrl) {
    return m_manager && m_manager->outgoing()->sendGroupUpdate(groupId, name, profilePhotoUrl);
}

} // namespace velorin
