#include "data/repository/pending_action_queue.h"

#include "data/local/daos/pending_actions_dao.h"
#include "data/local/tables/pending_action_table.h"
#include "data/repository/group_request.h"
#include "data/repository/vote_toggle_merge.h"
#include "infra/websocket/message_transport.h"

#include <QDebug>
#include <QPointer>

#include <exception>
#include <stdexcept>

namespace velorin {

PendingActionQueue::PendingActionQueue(PendingActionsDao &dao, MessageTransport &transport, SendFailed sendFailed,
                                       std::shared_ptr<const Clock> clock, QObject *parent)
    : QObject(parent), m_dao(dao), m_transport(transport), m_sendFailed(std::move(sendFailed)),
      m_clock(std::move(clock)) {}

QCoro::Task<bool> PendingActionQueue::sendOrQueue(QString messageId, QString roomId, SendOperation send,
                                                  QString actionType, std::optional<QString> data) {
    if (actionType == kVote) throw std::logic_error("votes are queued by sendOrQueueVote");
    QPointer self(this);
    // A running replay may hold the row about to be replaced; from here on
    // it must not send it.
    if (m_replaying) m_replacedDuringPass.insert(pairKey(messageId, actionType));
    // An older waiting row of this pair would otherwise leave after the newer
    // action and undo it at the receiver (a second vote toggles it back).
    co_await m_dao.deleteActionsForMessage(messageId, actionType);
    if (!self) co_return false;
    if (m_replaying) {
        // Sending now could overtake rows the replay has not sent yet; the
        // running replay takes this one on its next pass instead.
        m_replayAgain = true;
        co_await store(messageId, roomId, actionType, data);
        co_return false;
    }
    if (send()) co_return true;
    co_await store(messageId, roomId, actionType, data);
    if (!self) co_return false;
    if (m_sendFailed) m_sendFailed();
    co_return false;
}

QCoro::Task<void> PendingActionQueue::sendOrQueueVote(QString messageId, QString roomId, QString optionId,
                                                      PollVoting voting) {
    QPointer self(this);
    if (m_replaying) m_replacedDuringPass.insert(pairKey(messageId, kVote));
    auto record =
        PendingActionEntryCompanion::insert(messageId, roomId, kVote, m_clock->nowMs(), std::optional<QString>(optionId));
    // The toggles of one poll are merged and written in one job, so that a
    // replay never reads them half merged.
    PendingActionsDao::Edit merge = [optionId, voting](const QList<PendingActionEntry> &waiting) {
        return mergeVoteToggle(waiting, optionId, voting);
    };
    co_await m_dao.rewriteActions(std::move(record), std::move(merge));
    if (!self) co_return;
    if (m_replaying) {
        m_replayAgain = true;
        co_return;
    }
    // Sending this toggle by itself could overtake the waiting toggles of
    // its poll; the replay sends them all in their order.
    auto allSent = co_await replayUntilSettled();
    if (!self) co_return;
    if (!allSent && m_sendFailed) m_sendFailed();
}

QCoro::Task<void> PendingActionQueue::discard(QString messageId, QString actionType) {
    if (m_replaying) m_replacedDuringPass.insert(pairKey(messageId, actionType));
    co_await m_dao.deleteActionsForMessage(std::move(messageId), std::move(actionType));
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
    co_await replayUntilSettled();
}

QCoro::Task<bool> PendingActionQueue::replayUntilSettled() {
    m_replaying = true;
    QPointer self(this);
    bool allSent = true;
    std::exception_ptr failure;
    try {
        do {
            m_replayAgain = false;
            m_replacedDuringPass.clear();
            auto passSent = co_await replayPass();
            if (!self) co_return false;
            allSent = passSent;
        } while (m_replayAgain);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return false;
    m_replaying = false;
    m_replayAgain = false;
    if (failure) std::rethrow_exception(failure);
    co_return allSent;
}

QCoro::Task<bool> PendingActionQueue::replayPass() {
    QPointer self(this);
    bool allSent = true;
    auto rows = co_await m_dao.getAllPendingActions();
    for (const auto &row : rows) {
        if (!self) co_return false;
        if (m_replacedDuringPass.contains(pairKey(row.messageId, row.actionType))) continue;
        bool sent = false;
        try {
            sent = sendRow(row);
        } catch (const std::exception &error) {
            qWarning().noquote() << "[Velorin actions] replay of" << row.actionType << "for" << row.messageId
                                 << "failed:" << error.what();
        }
        if (sent)
            co_await m_dao.deleteAction(row.id);
        else
            allSent = false;
    }
    co_return allSent;
}

bool PendingActionQueue::sendRow(const PendingActionEntry &row) {
    const auto data = row.actionData.value_or(QString());
    if (row.actionType == kReaction) return m_transport.sendReaction(data, row.messageId, row.roomId);
    if (row.actionType == kEdit) return m_transport.sendEditRequest(true, row.messageId, data, row.roomId);
    if (row.actionType == kDelete) return m_transport.sendDeleteRequest(row.messageId, row.roomId);
    if (row.actionType == kPin) return m_transport.sendPinRequest(true, row.messageId, row.roomId);
    if (row.actionType == kUnpin) return m_transport.sendPinRequest(false, row.messageId, row.roomId);
    if (row.actionType == kVote) return m_transport.sendVoteRequest(row.messageId, data, row.roomId);
    if (row.actionType == kLeaveGroup) return m_transport.sendLeaveGroup(row.messageId);
    if (row.actionType == kContactDelete) return m_transport.sendContactDelete(row.messageId);
    if (row.actionType == kCreateGroup) {
        const auto request = GroupRequest::fromStored(data);
        // A request that cannot be read back can never be sent.
        return !request || m_transport.sendCreateGroup(request->members, request->name);
    }
    if (row.actionType == kAddGroupMembers) {
        const auto request = GroupRequest::fromStored(data);
        return !request || m_transport.sendAddGroupMembers(row.roomId, request->members);
    }
    if (row.actionType == kGroupUpdate) {
        const auto update = GroupUpdate::fromStored(data);
        return !update || m_transport.sendGroupUpdate(row.roomId, update->name, update->photoUrl);
    }
    // Kinds this system does not send (a file pin stays on its device) are
    // done with once they come up.
    return true;
}

QString PendingActionQueue::pairKey(const QString &messageId, const QString &actionType) {
    return actionType + QLatin1Char('\n') + messageId;
}

} // namespace velorin
