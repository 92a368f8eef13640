#pragma once

#include "infra/websocket/message_transport.h"
#include "infra/websocket/websocket_outgoing_api.h"

#include <QList>

#include <QStringList>

#include <functional>

namespace velorin::test {

// A socket the test opens and closes. Each frame it takes is recorded as one
// line: the frame's type and its fields joined by '|', e.g.
// "reaction|👍|m1|420222" or "pin-message|true|m1|420222". A closed socket
// takes nothing and answers false; `failing` makes every send throw.
class RecordingMessageTransport : public MessageTransport {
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

    bool open = true;
    bool failing = false;
    QStringList sent;
    // Every message frame taken, whole.
    QList<OutgoingMessage> messages;
    int attempts = 0;
    // Called at every attempt before it is answered.
    std::function<void()> onAttempt;

private:
    bool take(const QStringList &frame);
};

} // namespace velorin::test
