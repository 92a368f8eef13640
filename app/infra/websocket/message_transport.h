#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace velorin {

struct OutgoingMessage;

// How the repositories send message frames without knowing the connection.
// A true result means the frame reached the socket; on false the caller keeps
// the work (a pending message or action) for a later retry.
class MessageTransport {
public:
    virtual ~MessageTransport() = default;

    virtual bool sendMessage(const OutgoingMessage &message) = 0;
    virtual bool sendVoteRequest(const QString &messageId, const QString &optionId, const QString &roomId) = 0;
    virtual bool sendPinRequest(bool isPinned, const QString &messageId, const QString &roomId) = 0;
    virtual bool sendDeleteRequest(const QString &messageId, const QString &roomId) = 0;
    // Edits always travel sealed; `isEncrypted` is accepted for the callers'
    // sake and not passed on.
    virtual bool sendEditRequest(bool isEncrypted, const QString &messageId, const QString &newText,
                                 const QString &roomId) = 0;
    virtual bool sendReaction(const QString &emoji, const QString &messageId, const QString &roomId) = 0;
    virtual void sendReadConfirmation(const QString &messageId, const QString &to) = 0;
    // One that does not reach the socket is kept and sent again later.
    virtual void sendDeliveryConfirmation(const QString &messageId, const QString &to) = 0;
    // The user's changes of membership, which the server must see even when
    // they were made offline.
    virtual bool sendLeaveGroup(const QString &groupId) = 0;
    virtual bool sendContactDelete(const QString &phone) = 0;
    virtual bool sendCreateGroup(const QStringList &members, const QString &name) = 0;
    virtual bool sendAddGroupMembers(const QString &groupId, const QStringList &members) = 0;
    virtual bool sendGroupUpdate(const QString &groupId, const QString &name,
                                 const std::optional<QString> &profilePhotoUrl) = 0;
};

} // namespace velorin
