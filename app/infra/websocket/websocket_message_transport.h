#pragma once

#include "infra/websocket/message_transport.h"

#include <QPointer>

#include <memory>

namespace velorin {

class PendingDelivery;
class WebSocketManager;

// The repositories' transport over the connection: each call goes to the
// manager's outgoing frames of the moment, which follow every reconnect.
// Without a manager nothing reaches the socket, and delivery
// acknowledgements wait in `pendingDeliveries`, the set the manager flushes.
class WebSocketMessageTransport : public MessageTransport {
public:
    WebSocketMessageTransport(WebSocketManager *manager, std::shared_ptr<PendingDelivery> pendingDeliveries);

    bool sendMessage(const OutgoingMessage &message) override;
    bool sendVoteRequest(const QString &messageId, const QString &optionId, const QString &roomId) override;
    bool sendPinRequest(bool isPinned, const QString &messageId, const QString &roomId) override;
    bool sendDeleteRequest(const QString &messageId, const QString &roomId) override;
    bool sendEditRequest(bool isEncrypted, const QString &messageId, const QString &newText,
                         const QString &roomId) override;
    bool sendReaction(const QString &emoji, const QString &messageId, const QString &roomId) override;
    void sendReadConfirmation(const QString &messageId, const QString &to) override;
    void sendDeliveryConfirmation(const QString &messageId, const QString &to) override;
    bool sendLeaveGroup(const QString &groupId) override;
    bool sendContactDelete(const QString &phone) override;
    bool sendCreateGroup(const QStringList &members, const QString &name) override;
    bool sendAddGroupMembers(const QString &groupId, const QStringList &members) override;
    bool sendGroupUpdate(const QString &groupId, const QString &name,
                         const std::optional<QString> &profilePhotoUrl) override;

private:
    QPointer<WebSocketManager> m_manager;
    std::shared_ptr<PendingDelivery> m_pendingDeliveries;
};

} // namespace velorin
