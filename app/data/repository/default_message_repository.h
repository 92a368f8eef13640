#pragma once

#include "data/repository/message_attachments.h"
#include "data/repository/message_repository_dependencies.h"
#include "data/repository/room_message_queries.h"
#include "infra/websocket/message_repository.h"
#include "models/message.h"
#include "models/message_status.h"

#include <QList>
#include <QSet>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace velorin {

class IncomingMessageStore;
class LocalDataReset;
class MessageActions;
class MessageSender;
class PendingActionQueue;
template <typename T>
class LiveQuery;

// The stored chat messages as `Message` values: sending new ones, the
// delivery-status ladder, resends, reads and watched queries here; what
// arrives from elsewhere in `IncomingMessageStore`, the removal of local
// data in `LocalDataReset`. Room ids are normalised before they are stored
// or looked up: a "group_" id as it is, any other reduced to digits.
// Created once for the process; every change it stores is announced on
// `messageEvents` until `dispose`. The user's actions on stored messages
// are `MessageActions`'.
class DefaultMessageRepository : public QObject,
                                 public MessageRepository,
                                 public std::enable_shared_from_this<DefaultMessageRepository> {
    Q_OBJECT
public:
    // Shared: a send still running when its starter lets the repository go
    // holds it while it reports the status it reached.
    static std::shared_ptr<DefaultMessageRepository> create(MessageRepositoryDependencies dependencies);
    ~DefaultMessageRepository() override;

    // Stores the message as pending and answers it; the encryption and the
    // hand-over to the transport run afterwards without being waited for.
    // A group message gets its content key here unless one is given. The
    // message takes `messageId` when one is given, else a fresh id.
    QCoro::Task<Message> sendMessage(QString senderId, QString text, QString roomId,
                                     MessageAttachments attachments = {},
                                     std::optional<QString> messageId = std::nullopt);
    // The two halves of `sendMessage`, for a screen that shows the message
    // before it is stored: the pending message as it will be stored (its
    // id, time and group key fixed now), then its store and hand-over.
    Message composePending(const QString &senderId, const QString &text, const QString &roomId,
                           MessageAttachments attachments = {},
                           std::optional<QString> messageId = std::nullopt) const;
    QCoro::Task<Message> storeAndSend(Message message);
    // Pending again, then one attempt, waited for.
    QCoro::Task<void> retryMessage(QString messageId);
    // The queued actions are replayed once the resent messages have been
    // handed over, and a replay asked for while a resend runs is left to it:
    // an action never reaches the other side before the message it changes.
    QCoro::Task<void> resendPendingMessages() override;
    QCoro::Task<void> resendPendingActions() override;
    QCoro::Task<void> updateMessageStatus(QString messageId, MessageStatus status) override;
    QCoro::Task<std::optional<Message>> getMessageById(QString messageId) override;

    // Oldest first, the whole chat.
    std::unique_ptr<LiveQuery<QList<Message>>> watchMessages(const QString &roomId);
    // The newest `count` messages, oldest first: what a conversation shows.
    std::unique_ptr<LiveQuery<QList<Message>>> watchNewestMessages(const QString &roomId, int count);
    std::unique_ptr<LiveQuery<std::optional<Message>>> watchLastMessage(const QString &roomId);
    // Messages whose text contains `query`, in no set order.
    QCoro::Task<QList<Message>> searchMessages(QString roomId, QString query);
    // Pages, counts and look-ups of one chat, for screens that never hold it whole.
    RoomMessageQueries queriesFor(const QString &roomId) const;

    QCoro::Task<bool> insertIncomingMessage(Message message, SessionUpdate sessions) override;
    QCoro::Task<bool> upsertFromRemote(Message message, SessionUpdate sessions) override;
    QCoro::Task<QSet<QString>> upsertManyFromRemote(QList<Message> messages, SessionUpdate sessions) override;
    QCoro::Task<void> cacheMediaFromRemote(MessageMediaRefs media) override;
    QCoro::Task<void> handleIncomingEdit(QString messageId, QString newText) override;
    QCoro::Task<void> handleIncomingReaction(QString messageId, QString sender, QString value) override;
    QCoro::Task<void> handleIncomingPin(QString messageId, bool isPinned) override;
    QCoro::Task<void> handleIncomingPollUpdate(QString messageId, PollData poll, QString sender) override;
    QCoro::Task<void> deleteMessageLocal(QString messageId) override;
    QCoro::Task<void> markMessagesAsRead(QString roomId);

    QCoro::Task<void> deleteMessagesForContact(QString roomId) override;
    QCoro::Task<QStringList> nukeAllMessagesAndMedia() override;
    QCoro::Task<QStringList> logout() override;

    // The user's actions on stored messages; see `MessageActions`.
    QCoro::Task<void> updateReaction(QString messageId, QString roomId, QString emoji);
    QCoro::Task<void> updateMessageText(QString messageId, QString newText);
    QCoro::Task<void> sendDeleteRequest(QString roomId, QString messageId);
    QCoro::Task<void> togglePin(QString messageId, QString roomId, bool pinned);
    QCoro::Task<void> toggleFilePin(QString messageId, bool pinned);
    QCoro::Task<void> votePoll(QString messageId, QString roomId, QString optionId);

    // The user's changes of membership. Each frame leaves now when the
    // socket takes it, else it waits with the queued actions and leaves once
    // on the next replay; true when it left now.
    QCoro::Task<bool> leaveGroup(QString groupId);
    QCoro::Task<bool> sendContactDelete(QString phone);
    // `members` in the order the user chose them.
    QCoro::Task<bool> requestGroup(QStringList members, QString name);
    // Group changes the server must see even when made offline: sent while
    // connected, else kept with the pending actions; true when sent now.
    QCoro::Task<bool> addGroupMembers(QString groupId, QStringList members);
    QCoro::Task<bool> updateGroup(QString groupId, QString name, std::optional<QString> photoUrl);
    // A contact added again must not be deleted at the server by a delete
    // that still waits from before.
    QCoro::Task<void> cancelContactDelete(QString phone);

    // Announces a changed message on `messageEvents`; nothing after `dispose`.
    void publish(const Message &message);
    // Ends the announcements for good.
    void dispose();

Q_SIGNALS:
    // Every message the repository stores or changes, as it is after the change.
    void messageEvents(const Message &message);

private:
    explicit DefaultMessageRepository(MessageRepositoryDependencies dependencies);
    std::shared_ptr<MessageSender> makeSender();

    void startSending(const Message &message);
    // Sends the messages side by side and replays the queued actions once
    // every one of them has been handed over or has failed: an action must
    // not reach the other side before the message it changes.
    QCoro::Task<void> sendThenReplay(QList<Message> messages);
    QString myDigits() const;

    MessageRepositoryDependencies m_deps;
    std::shared_ptr<MessageSender> m_sender;
    std::unique_ptr<PendingActionQueue> m_actions;
    std::unique_ptr<MessageActions> m_userActions;
    std::unique_ptr<IncomingMessageStore> m_incoming;
    std::unique_ptr<LocalDataReset> m_reset;
    bool m_disposed = false;
    // Resends of pending messages still sending; a replay asked for meanwhile
    // is left to the last of them.
    int m_resendsRunning = 0;
};

} // namespace velorin
