/*
 * Applies pushed changes to messages that are already stored. Deletions, edits, poll updates and
 * pins load the stored row, put the change to the websocket handler's checks, and either log the
 * reason for a refusal or pass the change to the store. A reaction goes to the store first, and
 * the message that comes back decides whether a notification follows. Each handler ends at once on
 * an empty message id.
 */
#include "infra/firebase/push_update_handlers.h"

#include "core/phone_utils.h"
#include "core/utils/failure_description.h"
#include "core/utils/log.h"
#include "data/local/daos/message_dao.h"
#include "data/repository/default_contact_repository.h"
#include "data/repository/incoming_message_store.h"
#include "data/repository/message_mapper.h"
#include "infra/desktop/notification_helper.h"
#include "infra/websocket/websocket_incoming_handler.h"
#include "models/contact.h"
#include "models/format_exception.h"
#include "models/message.h"
#include "models/poll_data.h"

#include <QDateTime>
#include <nlohmann/json.hpp>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin push]";

// "from" is used only when "sender" is absent; an empty "sender" is returned as it is.
QString senderOf(const platform::PushData &data) {
    const auto sender = data.find(QStringLiteral("sender"));
    return sender != data.end() ? *sender : data.value(QStringLiteral("from"));
}

std::optional<Message> toDomain(const std::optional<MessageEntry> &row) {
    if (!row) return std::nullopt;
    return MessageMapper::toDomain(*row);
}

void logDropped(const char *change, const QString &messageId, const char *reason) {
    logTagged(kTag) << change << "of" << messageId << "dropped:" << reason;
}

// Parsing is told not to throw, so broken JSON, an array or a bare number all end in the same
// FormatException. The bounds are checked before the poll gets near the store.
PollData pollOf(const QString &text) {
    const auto decoded = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
    if (!decoded.is_object()) throw FormatException(QStringLiteral("The poll text holds no JSON object."));
    PollData poll = PollData::fromJson(decoded);
    poll.checkBounds();
    return poll;
}

} // namespace

PushUpdateHandlers::PushUpdateHandlers(Services services) : m_services(std::move(services)) {}

// Only the exact text "true" counts. An absent flag is false here, while the reader of new
// messages takes an absent "isEncrypted" as sealed.
bool PushUpdateHandlers::flagOf(const Data &data, const QString &key) {
    return data.value(key) == QLatin1String("true");
}

// Without a source for the own phone the result is empty, so a comparison has to rule out empty
// digits first, as handleReaction does.
QString PushUpdateHandlers::ownDigits() const {
    return digitsOnly(m_services.ownPhone ? m_services.ownPhone() : QString());
}

QCoro::Task<void> PushUpdateHandlers::handleReaction(Data data, QString value) {
    const QString messageId = data.value(QStringLiteral("messageId"));
    const QString sender = data.value(QStringLiteral("sender"));
    if (messageId.isEmpty() || value.isEmpty()) co_return;
    auto changed = co_await m_services.store->handleIncomingReaction(messageId, sender, value);
    // Without a changed message there is no room or reaction to report, so no notification
    // follows.
    if (!changed) co_return;
    // Phones are compared by digits, so "+420 123" and "420123" are the same person. The first
    // test keeps a sender without digits from matching an unknown own phone.
    const bool isOwn = !digitsOnly(sender).isEmpty() && digitsOnly(sender) == ownDigits();
    const QString reactor = isOwn ? QStringLiteral("me") : sender;
    // The reaction to show is read back from the changed message, not taken from the value passed
    // in. A missing entry becomes an empty text, which ends the handler below without a
    // notification.
    const QString opened = changed->reactions.value(reactor).value_or(QString());
    // One's own reaction from another device is no news to oneself.
    if (isOwn) co_return;
    if (opened.isEmpty()) co_return;
    auto contact = co_await m_services.contacts->getContact(changed->roomId);
    const auto now = QDateTime::fromMSecsSinceEpoch(m_services.clock->nowMs());
    // A room without a contact counts as not muted.
    if (contact && contact->isMuted(now)) co_return;
    co_await m_services.notifications->init();
    auto title = co_await m_services.displayName(sender, std::nullopt);
    const QString lead = m_services.locale->strings().tr2(QStringLiteral("Reacted to a message: "),
                                                          QStringLiteral("Reagoval(a) na zprávu: "));
    const QString body = lead + opened;
    co_await m_services.notifications->showMessageNotification(title, body, messageId, changed->roomId);
}

QCoro::Task<void> PushUpdateHandlers::handleDelete(Data data) {
    const QString messageId = data.value(QStringLiteral("messageId"));
    if (messageId.isEmpty()) co_return;
    auto row = co_await m_services.messages->getMessageById(messageId);
    // The sender is part of this check, unlike for pins and poll updates, which pass an empty one.
    // A message that isn't stored goes in as an empty optional.
    const char *refusal = WebSocketIncomingHandler::refusalOf(toDomain(row), data.value(QStringLiteral("roomId")),
                                                              senderOf(data), m_services.ownPhone());
    if (refusal) {
        logDropped("Deletion", messageId, refusal);
        co_return;
    }
    co_await m_services.store->deleteMessageLocal(messageId);
}

QCoro::Task<void> PushUpdateHandlers::handleEdit(Data data) {
    const QString messageId = data.value(QStringLiteral("messageId"));
    if (messageId.isEmpty()) co_return;
    // "text" is the fallback for an absent "newText", not for an empty one.
    auto newText = data.value(QStringLiteral("newText"), data.value(QStringLiteral("text")));
    auto row = co_await m_services.messages->getMessageById(messageId);
    const auto stored = toDomain(row);
    const bool sealed = flagOf(data, QStringLiteral("isEncrypted"));
    // The tests below run in order and the first that applies sets the reason; the change goes
    // through only if this is still null at the end. The sender is judged before any opening is
    // tried.
    const char *refusal = nullptr;
    if (!stored) {
        refusal = "the message is not stored";
    } else if (!WebSocketIncomingHandler::mayChange(senderOf(data), stored->sender, m_services.ownPhone())) {
        refusal = "it does not come from the message's sender";
    } else if (sealed) {
        // The edit is opened with the content key kept with the stored message. On success the
        // opened text replaces the sealed one, so the store receives readable text.
        const auto opened = WebSocketIncomingHandler::openEdit(newText, stored->groupContentKey);
        if (opened)
            newText = *opened;
        else
            refusal = "it did not open";
    } else if (stored->groupContentKey && !stored->groupContentKey->isEmpty()) {
        // A message stored with a content key takes only sealed edits: with "isEncrypted" absent,
        // the edit is dropped even when its sender matches. A message without a key takes a plain
        // edit.
        refusal = "the message came sealed and the edit did not";
    }
    if (refusal) {
        logDropped("Edit", messageId, refusal);
        co_return;
    }
    co_await m_services.store->handleIncomingEdit(messageId, newText);
}

QCoro::Task<void> PushUpdateHandlers::handlePollUpdate(Data data) {
    const QString messageId = data.value(QStringLiteral("messageId"));
    const QString pollText = data.value(QStringLiteral("pollData"), data.value(QStringLiteral("poll_data")));
    if (messageId.isEmpty() || pollText.isEmpty()) co_return;
    // Bad poll text, a failed lookup and a failed store all end in a log line, so the caller sees
    // this handler complete. The other handlers let such failures through.
    try {
        PollData poll = pollOf(pollText);
        auto row = co_await m_services.messages->getMessageById(messageId);
        const char *refusal = WebSocketIncomingHandler::refusalOf(toDomain(row), data.value(QStringLiteral("roomId")),
                                                                  QString(), m_services.ownPhone());
        if (refusal) {
            logDropped("Poll update", messageId, refusal);
            co_return;
        }
        QString sender = data.value(QStringLiteral("sender"), data.value(QStringLiteral("from")));
        co_await m_services.store->handleIncomingPollUpdate(messageId, std::move(poll), std::move(sender));
    } catch (const std::exception &error) {
        logTagged(kTag) << "poll update failed:" << describeFailure(error);
    }
}

QCoro::Task<void> PushUpdateHandlers::handlePin(Data data) {
    const QString messageId = data.value(QStringLiteral("messageId"));
    if (messageId.isEmpty()) co_return;
    auto row = co_await m_services.messages->getMessageById(messageId);
    // No sender is passed, so the check has the stored message, the room and the own phone to go
    // by.
    const char *refusal = WebSocketIncomingHandler::refusalOf(toDomain(row), data.value(QStringLiteral("roomId")),
                                                              QString(), m_services.ownPhone());
    if (refusal) {
        logDropped("Pin", messageId, refusal);
        co_return;
    }
    // The wanted state is passed on, not a toggle: an absent "isPinned" unpins, and the same push
    // arriving twice asks for the same state.
    co_await m_services.store->handleIncomingPin(messageId, flagOf(data, QStringLiteral("isPinned")));
}

} // namespace velorin
