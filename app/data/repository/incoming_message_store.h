#pragma once

#include "data/repository/message_repository_dependencies.h"
#include "models/message.h"

#include <QList>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace velorin {

class SessionUpdate;
struct PollData;

// What arrives for the stored messages from elsewhere: messages of other
// users, the user's own from other devices, history, and the changes others
// make to stored messages. Each arriving message is merged with the stored
// copy of its id in the same transaction that writes it and the session
// state that opened it, so a status report or reaction written meanwhile is
// not lost; a copy whose id is stored for another chat or sender is
// dropped, and so is a group message from a sender outside the group's
// known members. A change writes only the columns it changes.
class IncomingMessageStore {
public:
    using Publish = std::function<void(const Message &)>;

    IncomingMessageStore(MessageRepositoryDependencies dependencies, Publish publish);

    QCoro::Task<bool> insertIncomingMessage(Message message, SessionUpdate sessions);
    QCoro::Task<bool> upsertFromRemote(Message message, SessionUpdate sessions);
    QCoro::Task<QSet<QString>> upsertManyFromRemote(QList<Message> messages, SessionUpdate sessions);
    QCoro::Task<void> cacheMediaFromRemote(MessageMediaRefs media);

    // A reactor outside the message's chat changes nothing. Answers the
    // message as stored after the change, or none when nothing changed.
    QCoro::Task<std::optional<Message>> handleIncomingReaction(QString messageId, QString sender, QString value);
    QCoro::Task<void> handleIncomingEdit(QString messageId, QString newText);
    QCoro::Task<void> handleIncomingPin(QString messageId, bool isPinned);
    QCoro::Task<void> handleIncomingPollUpdate(QString messageId, PollData poll, QString sender);
    QCoro::Task<void> deleteMessageLocal(QString messageId);
    // Marks the chat read and acknowledges the partner's newest message.
    QCoro::Task<void> markMessagesAsRead(QString roomId);

private:
    enum class DeletedCopies { Merged, Replace };

    // Each message merged over its stored copy and written, in one
    // transaction with `sessions`; per message the stored result, or none
    // where it was dropped (logged).
    QCoro::Task<QList<std::optional<Message>>> store(QList<Message> messages, DeletedCopies deleted,
                                                     bool fillPayloads, SessionUpdate sessions);
    QCoro::Task<void> storeSessionsOnly(SessionUpdate sessions);
    QCoro::Task<void> readBackAndPublish(QString messageId);
    bool isParticipant(const Message &message, const QString &sender) const;
    // A group message's sender must be among the group's known members (or
    // the own account); while no member is known, anyone is taken.
    bool isGroupMember(const Message &message) const;
    void startMediaCaching(const Message &message);
    void startRecordingLastMessage(const Message &message);
    QString myDigits() const;

    MessageRepositoryDependencies m_deps;
    Publish m_publish;
};

} // namespace velorin
