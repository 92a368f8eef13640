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

// Sends the user's actions on messages (reactions, edits, deletes, pins,
// votes) at once, or keeps them in the pending_actions table until the socket
// takes them. At most one row waits per message and kind, and the frames of
// the waiting rows leave once each, in the order they were queued.
class PendingActionQueue : public QObject {
    Q_OBJECT
public:
    // Answers true exactly when its frame reached the socket.
    using SendOperation = std::function<bool()>;
    using SendFailed = std::function<void()>;

    PendingActionQueue(PendingActionsDao &dao, MessageTransport &transport, SendFailed sendFailed,
                       std::shared_ptr<const Clock> clock = Clock::system(), QObject *parent = nullptr);

    // Replaces what waits for the same message and kind, then sends; an
    // action that was not sent waits in the table and a retry is requested.
    // While a replay runs the action joins the table behind the rows already
    // there, so it cannot overtake them. An error of `send` reaches the
    // caller and queues nothing.
    QCoro::Task<void> sendOrQueue(QString messageId, QString roomId, SendOperation send, QString actionType,
                                  std::optional<QString> data = std::nullopt);

    // Sends the waiting rows oldest first and removes each one sent; a row
    // that fails stays for the next replay. A call while a replay runs does
    // not start a second one beside it: the running one goes over the table
    // once more before it ends.
    QCoro::Task<void> replayAll();

private:
    QCoro::Task<void> replayPass();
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
