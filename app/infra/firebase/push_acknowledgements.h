#pragma once

#include "infra/websocket/message_transport.h"

#include <QSet>
#include <QString>

namespace velorin {

// The transport the push path gives the incoming message store: there is no
// socket to write to, so nothing is sent; the delivery acknowledgements the
// store asks for are kept, for the push path to send over REST once the
// message is stored. Read acknowledgements wait for the chat to be read.
class PushAcknowledgements : public MessageTransport {
public:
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

    // Whether the store stored this message and asked to acknowledge it.
    bool isDeliveryDue(const QString &messageId) const { return m_delivered.contains(messageId); }

private:
    QSet<QString> m_delivered;
};

} // namespace velorin
