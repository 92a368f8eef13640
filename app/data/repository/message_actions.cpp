/*
 * Carries out the user's changes to messages already stored. An action writes through the DAO,
 * then gives the queue a closure making the transport call, next to the ids, kind and sealed value
 * that describe the same request, and the changed row goes out through the publish callback.
 * Deletion leaves its local half to the callback given at construction; a file pin never reaches
 * the queue. The closures copy their strings but hold the transport by plain pointer, so it must
 * outlive any closure still to be run.
 */
#include "data/repository/message_actions.h"

#include "core/crypto/crypto_utils.h"
#include "core/crypto/strict_codec.h"
#include "core/phone_utils.h"
#include "core/utils/log.h"
#include "data/local/daos/message_dao.h"
#include "data/repository/message_mapper.h"
#include "data/repository/pending_action_queue.h"
#include "data/repository/stored_content_key.h"
#include "data/repository/vote_toggle_merge.h"
#include "infra/websocket/message_transport.h"
#include "models/format_exception.h"
#include "models/message.h"

namespace velorin {

namespace {

constexpr const char *kEditTag = "[Velorin edit]";
const QString kOwnReactor = QStringLiteral("me");

// Tells the queue what kind of poll the vote belongs to. A missing row and a row without a poll
// both give `unknown`, so a vote can still go out when nothing about the poll is stored here.
PollVoting votingOf(const std::optional<MessageEntry> &row) {
    if (!row || !row->pollData) return PollVoting::unknown;
    return row->pollData->allowsMultiple ? PollVoting::multipleChoice : PollVoting::singleChoice;
}

} // namespace

MessageActions::MessageActions(MessageDao &dao, PendingActionQueue &queue, MessageTransport &transport,
                               MyPhone myPhone, Publish publish, DeleteLocally deleteLocally)
    : m_dao(dao), m_queue(queue), m_transport(transport), m_myPhone(std::move(myPhone)),
      m_publish(std::move(publish)), m_deleteLocally(std::move(deleteLocally)) {}

QCoro::Task<void> MessageActions::updateReaction(QString messageId, QString roomId, QString emoji) {
    auto changed = co_await m_dao.setReaction(messageId, kOwnReactor, emoji);
    if (!changed) co_return;
    const auto key = contentKeyOf(changed->groupContentKey);
    // Computed once and given to both the closure and the queue, so the frame sent now and the
    // value handed over for keeping are the same text.
    const QString value = key ? CryptoUtils::encrypt(emoji, *key) : emoji;
    auto *transport = &m_transport;
    PendingActionQueue::SendOperation send = [transport, value, messageId, roomId] {
        return transport->sendReaction(value, messageId, roomId);
    };
    co_await m_queue.sendOrQueue(messageId, roomId, std::move(send), PendingActionQueue::kReaction, value);
    // Published only after the queue call returns: if that throws, the reaction is stored but not
    // announced from here.
    m_publish(MessageMapper::toDomain(*changed));
}

QCoro::Task<void> MessageActions::updateMessageText(QString messageId, QString newText) {
    auto changed = co_await m_dao.updateText(messageId, newText, true);
    if (!changed) co_return;
    // Published before the key is looked at, so the user sees the new text even when the edit
    // can't be sealed below.
    m_publish(MessageMapper::toDomain(*changed));
    const auto &storedKey = changed->groupContentKey;
    // A null key and an empty one count alike as having none; only a non-empty value goes on to
    // the strict decoding.
    if (!storedKey || storedKey->isEmpty()) {
        logTagged(kEditTag) << "no content key for" << messageId << "-- edit not sent.";
        co_return;
    }
    const auto key = decodeBase64Strict(*storedKey);
    if (!key) throw FormatException(QStringLiteral("The stored content key is not base64."));
    const QString sealed = CryptoUtils::encrypt(newText, *key);
    // The caller gives no room, so the stored row supplies the chat the edit is addressed to.
    const QString chatId = changed->chatId;
    auto *transport = &m_transport;
    PendingActionQueue::SendOperation send = [transport, sealed, messageId, chatId] {
        return transport->sendEditRequest(true, messageId, sealed, chatId);
    };
    co_await m_queue.sendOrQueue(messageId, chatId, std::move(send), PendingActionQueue::kEdit, sealed);
}

QCoro::Task<void> MessageActions::sendDeleteRequest(QString roomId, QString messageId) {
    // Awaited first: if the local deletion throws, no request is made to the peers.
    co_await m_deleteLocally(messageId);
    auto *transport = &m_transport;
    PendingActionQueue::SendOperation send = [transport, messageId, roomId] {
        return transport->sendDeleteRequest(messageId, roomId);
    };
    co_await m_queue.sendOrQueue(messageId, roomId, std::move(send), PendingActionQueue::kDelete);
}

QCoro::Task<void> MessageActions::togglePin(QString messageId, QString roomId, bool pinned) {
    co_await m_dao.updateMessagePin(messageId, pinned);
    // A pin and an unpin are two kinds: the state that waits must be the
    // newest one, whichever kind it is.
    co_await m_queue.discard(messageId, PendingActionQueue::kPin);
    co_await m_queue.discard(messageId, PendingActionQueue::kUnpin);
    auto *transport = &m_transport;
    PendingActionQueue::SendOperation send = [transport, pinned, messageId, roomId] {
        return transport->sendPinRequest(pinned, messageId, roomId);
    };
    // The kind follows the new state. If an unpin was waiting and the user pins again, the unpin
    // is already discarded above and at most this pin is left waiting.
    const QString kind = pinned ? PendingActionQueue::kPin : PendingActionQueue::kUnpin;
    co_await m_queue.sendOrQueue(messageId, roomId, std::move(send), kind);
    co_await publishStored(messageId);
}

QCoro::Task<void> MessageActions::toggleFilePin(QString messageId, bool pinned) {
    co_await m_dao.updateFilePin(messageId, pinned);
    co_await publishStored(messageId);
}

QCoro::Task<void> MessageActions::votePoll(QString messageId, QString roomId, QString optionId) {
    // The vote is filed under the digits of the phone, so its punctuation makes no difference to
    // which voter is toggled.
    auto changed = co_await m_dao.toggleVote(messageId, digitsOnly(m_myPhone()), optionId);
    if (changed && changed->pollData) m_publish(MessageMapper::toDomain(*changed));
    // `changed` may be empty here; the vote still goes on, with `unknown` as its voting kind. No
    // closure is passed: this queue call gets the option id itself.
    co_await m_queue.sendOrQueueVote(messageId, roomId, optionId, votingOf(changed));
}

// Reads the row afresh, so the published message includes whatever was stored while an earlier
// step was awaited. A row that is gone by then is simply not published.
QCoro::Task<void> MessageActions::publishStored(QString messageId) {
    auto stored = co_await m_dao.getMessageById(messageId);
    if (stored) m_publish(MessageMapper::toDomain(*stored));
}

} // namespace velorin
