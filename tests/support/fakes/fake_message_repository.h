#pragma once

#include "infra/websocket/message_repository.h"
#include "models/message.h"

#include <QMap>
#include <QSet>
#include <QStringList>

#include <functional>

namespace velorin::test {

// Records every call in order and answers `getMessageById` from `stored`;
// it changes nothing on its own, so a test sees exactly what the caller
// asked for. An operation named in `failing` raises `AppException` after it
// was recorded; `beforeEach` runs (and may suspend) before every recording.
class FakeMessageRepository : public MessageRepository {
public:
    struct Edit {
        QString messageId;
        QString newText;
    };
    struct Reaction {
        QString messageId;
        QString sender;
        QString value;
    };
    struct StatusChange {
        QString messageId;
        MessageStatus status;
    };
    struct Pin {
        QString messageId;
        bool isPinned = false;
    };
    struct PollUpdate {
        QString messageId;
        PollData poll;
        QString sender;
    };

    // Every message is taken but those of `refused`.
    QCoro::Task<bool> insertIncomingMessage(Message message, SessionUpdate sessions) override;
    QCoro::Task<bool> upsertFromRemote(Message message, SessionUpdate sessions) override;
    QCoro::Task<QSet<QString>> upsertManyFromRemote(QList<Message> messages, SessionUpdate sessions) override;
    QCoro::Task<void> cacheMediaFromRemote(MessageMediaRefs media) override;
    QCoro::Task<void> updateMessageStatus(QString messageId, MessageStatus status) override;
    QCoro::Task<void> handleIncomingEdit(QString messageId, QString newText) override;
    QCoro::Task<void> handleIncomingReaction(QString messageId, QString sender, QString value) override;
    QCoro::Task<void> handleIncomingPin(QString messageId, bool isPinned) override;
    QCoro::Task<void> handleIncomingPollUpdate(QString messageId, PollData poll, QString sender) override;
    QCoro::Task<std::optional<Message>> getMessageById(QString messageId) override;
    QCoro::Task<void> deleteMessageLocal(QString messageId) override;
    QCoro::Task<void> deleteMessagesForContact(QString roomId) override;
    QCoro::Task<void> resendPendingMessages() override;
    QCoro::Task<void> resendPendingActions() override;
    QCoro::Task<QStringList> nukeAllMessagesAndMedia() override;
    QCoro::Task<QStringList> logout() override;

    // Adds `message` to `stored` under its id.
    void store(const Message &message) { stored.insert(message.id, message); }

    QMap<QString, Message> stored;
    QSet<QString> failing;
    // What the operations in `failing` raise; an `AppException` when null.
    std::exception_ptr failWith;
    // Ids of messages the store drops, as it drops a sender outside a group.
    QSet<QString> refused;
    std::function<QCoro::Task<void>(const QString &operation)> beforeEach;

    // Operation names in call order, e.g. "insertIncomingMessage".
    QStringList calls;
    QList<Message> incoming;
    QList<Message> fromRemote;
    QList<QList<Message>> batches;
    // The session updates handed to the three store calls above, in order.
    QList<SessionUpdate> sessionUpdates;
    QList<MessageMediaRefs> mediaRequests;
    QList<StatusChange> statusChanges;
    QList<Edit> edits;
    QList<Reaction> reactions;
    QList<Pin> pins;
    QList<PollUpdate> pollUpdates;
    QStringList lookedUp;
    QStringList deleted;
    QStringList roomsCleared;
    int resendMessagesCount = 0;
    int resendActionsCount = 0;
    int nukeCount = 0;
    int logoutCount = 0;
    // What the wipes answer as the cached files that stayed.
    QStringList filesLeft;

private:
    QCoro::Task<void> enter(QString operation);
    void failIfAsked(const QString &operation) const;
};

} // namespace velorin::test
