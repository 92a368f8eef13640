#include "data/repository/pending_action_queue.h"

#include "data/local/daos/pending_actions_dao.h"
#include "data/local/tables/pending_action_table.h"
#include "infra/websocket/message_transport.h"

#include <QDebug>
#include <QPointer>

#include <exception>

namespace velorin {

namespace {
const QString kReaction = QStringLiteral("reaction");
const QString kEdit = QStringLiteral("edit");
const QString kDelete = QStringLiteral("delete");
const QString kPin = QStringLiteral("pin");
const QString kUnpin = QStringLiteral("unpin");
const QString kVote = QStringLiteral("vote");
} // namespace

PendingActionQueue::PendingActionQueue(PendingActionsDao &dao, MessageTransport &transport, SendFailed sendFailed,
                                       std::shared_ptr<const Clock> clock, QObject *parent)
    : QObject(parent), m_dao(dao), m_transport(transport), m_sendFailed(std::move(sendFailed)),
      m_clock(std::move(clock)) {}

QCoro::Task<void> PendingActionQueue::sendOrQueue(QString messageId, QString roomId, SendOperation send,
                                                  QString actionType, std::optional<QString> data) {
    QPointer self(this);
    // A running replay may hold the row about to be replaced; from here on
    // it must not send it.
    if (m_replaying) m_replacedDuringPass.insert(pairKey(messageId, actionType));
    // An older waiting row of this pair would otherwise leave after the newer
    // action and undo it at the receiver (a second vote toggles it back).
    co_await m_dao.deleteActionsForMessage(messageId, actionType);
    if (!self) co_return;
    if (m_replaying) {
        // Sending now could overtake rows the replay has not sent yet; the
        // running replay takes this one on its next pass instead.
        m_replayAgain = true;
        co_await store(messageId, roomId, actionType, data);
        co_return;
    }
    if (send()) co_return;
    co_await store(messageId, roomId, actionType, data);
    if (!self) co_return;
    if (m_sendFailed) m_sendFailed();
}

QCoro::Task<void> PendingActionQueue::store(QString messageId, QString roomId, QString actionType,
                                            std::optional<QString> data) {
    auto record = PendingActionEntryCompanion::insert(std::move(messageId), std::move(roomId), std::move(actionType),
                                                      m_clock->nowMs(), std::move(data));
    co_await m_dao.replaceAction(std::move(record));
}

QCoro::Task<void> PendingActionQueue::replayAll() {
    if (m_replaying) {
        m_replayAgain = true;
        co_return;
    }
    m_replaying = true;
    QPointer self(this);
    std::exception_ptr failure;
    try {
        do {
            m_replayAgain = false;
            m_replacedDuringPass.clear();
            co_await replayPass();
            if (!self) co_return;
        } while (m_replayAgain);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    m_replaying = false;
    m_replayAgain = false;
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> PendingActionQueue::replayPass() {
    QPointer self(this);
    auto rows = co_await m_dao.getAllPendingActions();
    for (const auto &row : rows) {
        if (!self) co_return;
        if (m_replacedDuringPass.contains(pairKey(row.messageId, row.actionType))) continue;
        bool sent = false;
        try {
            sent = sendRow(row);
        } catch (const std::exception &error) {
            qWarning().noquote() << "[Velorin actions] replay of" << row.actionType << "for" << row.messageId
                                 << "failed:" << error.what();
        }
        if (sent) co_await m_dao.deleteAction(row.id);
    }
}

bool PendingActionQueue::sendRow(const PendingActionEntry &row) {
    const auto data = row.actionData.value_or(QString());
    if (row.actionType == kReaction) return m_transport.sendReaction(data, row.messageId, row.roomId);
    if (row.actionType == kEdit) return m_transport.sendEditRequest(true, row.messageId, data, row.roomId);
    if (row.actionType == kDelete) return m_transport.sendDeleteRequest(row.messageId, row.roomId);
    if (row.actionType == kPin) return m_transport.sendPinRequest(true, row.messageId, row.roomId);
    if (row.actionType == kUnpin) return m_transport.sendPinRequest(false, row.messageId, row.roomId);
    if (row.actionType == kVote) return m_transport.sendVoteRequest(row.messageId, data, row.roomId);
    // Kinds this system does not send (a file pin stays on its device) are
    // done with once they come up.
    return true;
}

QString PendingActionQueue::pairKey(const QString &messageId, const QString &actionType) {
    return actionType + QLatin1Char('\n') + messageId;
}

} // namespace velorin
