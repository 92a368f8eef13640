#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

namespace velorin {

class MessageDao;
class MessageTransport;
class PendingActionQueue;
struct Message;

// The user's changes to existing messages: reactions, edits, deletion, pins,
// file pins and poll votes. Each is stored first and waited for, then sent
// at once or kept in the pending-action queue, and the changed message is
// published. Each store writes only the columns the action changes, so a
// status report or a remote change stored meanwhile is not undone. Lives as
// long as the message repository that owns it.
class MessageActions {
public:
    // The signed-in user's phone, asked at every use.
    using MyPhone = std::function<QString()>;
    using Publish = std::function<void(const Message &)>;
    // Marks the message deleted, evicts its media and publishes it.
    using DeleteLocally = std::function<QCoro::Task<void>(QString messageId)>;

    MessageActions(MessageDao &dao, PendingActionQueue &queue, MessageTransport &transport, MyPhone myPhone,
                   Publish publish, DeleteLocally deleteLocally);

    // The user's reaction is kept under "me"; it travels sealed with the
    // message's content key, or as it is when the message has none. Unknown
    // id: nothing.
    QCoro::Task<void> updateReaction(QString messageId, QString roomId, QString emoji);
    // Stored with the edited flag and published, then sent sealed to the
    // message's chat. Without a content key it is not sent (logged); a key
    // that is not base64 fails after the local edit. Unknown id: nothing.
    QCoro::Task<void> updateMessageText(QString messageId, QString newText);
    QCoro::Task<void> sendDeleteRequest(QString roomId, QString messageId);
    // Only the newest pin state of a message waits to be sent.
    QCoro::Task<void> togglePin(QString messageId, QString roomId, bool pinned);
    // Stays on this device: nothing is sent.
    QCoro::Task<void> toggleFilePin(QString messageId, bool pinned);
    // Toggles the own vote on a stored poll; the vote is sent or queued also
    // when no poll is stored.
    QCoro::Task<void> votePoll(QString messageId, QString roomId, QString optionId);

private:
    QCoro::Task<void> publishStored(QString messageId);

    MessageDao &m_dao;
    PendingActionQueue &m_queue;
    MessageTransport &m_transport;
    MyPhone m_myPhone;
    Publish m_publish;
    DeleteLocally m_deleteLocally;
};

} // namespace velorin
