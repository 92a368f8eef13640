#pragma once

#include "core/utils/clock.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class MessageTransport;
class PendingActionsDao;
struct PendingActionEntry;
enum class PollVoting;

// Sends the user's actions on messages (reactions, edits, deletes, pins,
// votes) and on chats (leaving a group, deleting a contact, asking for a new
// group) at once, or keeps them in the pending_actions table until the socket
// takes them. At most one row waits per message and kind, except for votes
// (see `sendOrQueueVote`), and the frames of the waiting rows leave once
// each, in the order they were queued.
class PendingActionQueue : public QObject {
    Q_OBJECT
public:
    // Answers true exactly when its frame reached the socket.
    using SendOperation = std::function<bool()>;
    using SendFailed = std::function<void()>;

    // The kinds of waiting rows.
    static inline const QString kReaction = QStringLiteral("reaction");
    static inline const QString kEdit = QStringLiteral("edit");
    static inline const QString kDelete = QStringLiteral("delete");
    static inline const QString kPin = QStringLiteral("pin");
    static inline const QString kUnpin = QStringLiteral("unpin");
    static inline const QString kVote = QStringLiteral("vote");
    // Chat actions: the row's message id is the group id, the contact's phone
    // or, for a group request, an id of the request itself.
    static inline const QString kLeaveGroup = QStringLiteral("leave-group");
    static inline const QString kContactDelete = QStringLiteral("contact-delete");
    static inline const QString kCreateGroup = QStringLiteral("create-group");
    // The row's room is the group; an added-members request waits under an
    // id of its own, an update under the group id (a newer one replaces it).
    static inline const QString kAddGroupMembers = QStringLiteral("add-group-members");
    static inline const QString kGroupUpdate = QStringLiteral("group-update");

    PendingActionQueue(PendingActionsDao &dao, MessageTransport &transport, SendFailed sendFailed,
                       std::shared_ptr<const Clock> clock = Clock::system(), QObject *parent = nullptr);

    // Replaces what waits for the same message and kind, then sends; an
    // action that was not sent waits in the table and a retry is requested.
    // While a replay runs the action joins the table behind the rows already
    // there, so it cannot overtake them. An error of `send` reaches the
    // caller and queues nothing. Every kind but votes. True when the frame
    // left now.
    QCoro::Task<bool> sendOrQueue(QString messageId, QString roomId, SendOperation send, QString actionType,
                                  std::optional<QString> data = std::nullopt);

    // A vote toggles the voter at the server, so a later vote never replaces
    // an earlier one: the toggle joins those of its poll that wait, merged as
    // `mergeVoteToggle` says, and leaves after them. Completes when a replay
    // has tried to send them, or when the replay already running has taken
    // the toggle on; asks for a retry when a row stayed unsent.
    QCoro::Task<void> sendOrQueueVote(QString messageId, QString roomId, QString optionId, PollVoting voting);

    // Drops what waits for the message and kind; a running replay does not
    // send it either.
    QCoro::Task<void> discard(QString messageId, QString actionType);

    // Sends the waiting rows oldest first and removes each one sent; a row
    // that fails stays for the next replay. A call while a replay runs does
    // not start a second one beside it: the running one goes over the table
    // once more before it ends.
    QCoro::Task<void> replayAll();

private:
    // Passes until no call asked for another; true when the last pass sent
    // every row it tried.
    QCoro::Task<bool> replayUntilSettled();
    QCoro::Task<bool> replayPass();
    QCoro::Task<void> store(QString messageId, QString roomId, QString actionType, std::optional<QString> data);
    bool sendRow(const PendingActionEntry &row);
    static QString pairKey(const QString &messageId, const QString &actionType);

    PendingActionsDao &m_dao;
    MessageTransport &m_transport;
    SendFailed m_sendFailed;
    std::shared_ptr<const Clock> m_clock;
    bool m_replaying = false;
    bool m_replayAgain = false;
    // The message-and-kind pairs replaced while a replay pass runs: the rows
    // it read of these are gone and must not leave.
    QSet<QString> m_replacedDuringPass;
};

} // namespace velorin
