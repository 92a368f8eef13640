#include "infra/websocket/websocket_frame_dispatcher.h"

#include "core/config/api_auth.h"
#include "core/phone_utils.h"
#include "core/utils/async.h"
#include "core/utils/log.h"
#include "core/utils/state_exception.h"
#include "infra/websocket/frame_decoder.h"
#include "infra/websocket/frame_reader.h"
#include "infra/websocket/message_repository.h"
#include "infra/websocket/websocket_event_streams.h"
#include "infra/websocket/websocket_prekey_api.h"
#include "models/format_exception.h"
#include "models/json_values.h"
#include "models/message.h"
#include "models/poll_data.h"

#include <nlohmann/json.hpp>

namespace velorin {

namespace {

using Json = nlohmann::ordered_json;

const QSet<QString> kSyncTypes = {
    QStringLiteral("sync-coin"),          QStringLiteral("sync-contacts"),     QStringLiteral("sync-ids"),
    QStringLiteral("sync-deleted"),       QStringLiteral("sync-expect"),       QStringLiteral("sync-need"),
    QStringLiteral("sync-data"),          QStringLiteral("sync-start-responder"), QStringLiteral("sync-complete"),
    QStringLiteral("sync-complete-ack"),  QStringLiteral("sync-need-media"),   QStringLiteral("sync-media"),
    QStringLiteral("sync-media-done"),    QStringLiteral("peer-connected"),    QStringLiteral("peer-disconnected"),
    QStringLiteral("sync-key-request"),   QStringLiteral("sync-key-response"), QStringLiteral("sync-avatar")};

const QSet<QString> kCallTypes = {QStringLiteral("call-offer"), QStringLiteral("call-answer"),
                                  QStringLiteral("call-ice"), QStringLiteral("call-end")};

const QSet<QString> kIgnoredTypes = {QStringLiteral("ack-edit"), QStringLiteral("ack-reaction"),
                                     QStringLiteral("sync-done"), QStringLiteral("link_device_complete"),
                                     QStringLiteral("sync-init"), QStringLiteral("sync-request")};

QSet<QString> allKnownTypes() {
    QSet<QString> known = {QStringLiteral("batch"),
                           QStringLiteral("ack"),
                           QStringLiteral("delivery-report"),
                           QStringLiteral("read-report"),
                           QStringLiteral("reaction"),
                           QStringLiteral("message-edit"),
                           QStringLiteral("delete-message"),
                           QStringLiteral("user-left-group"),
                           QStringLiteral("contact-deleted"),
                           QStringLiteral("identity-changed-logout"),
                           QStringLiteral("contact_update"),
                           QStringLiteral("profile"),
                           QStringLiteral("user-status"),
                           QStringLiteral("typing"),
                           QStringLiteral("ai-status"),
                           QStringLiteral("group-created"),
                           QStringLiteral("group-members-updated"),
                           QStringLiteral("poll-update"),
                           QStringLiteral("pin-message"),
                           QStringLiteral("auth-challenge"),
                           QStringLiteral("auth-required"),
                           QStringLiteral("device-token"),
                           QStringLiteral("device-list"),
                           QStringLiteral("prekey-bundle"),
                           QStringLiteral("prekey-count"),
                           QStringLiteral("prekeys-accepted")};
    known.unite(kSyncTypes).unite(kCallTypes).unite(kIgnoredTypes);
    return known;
}

// The poll of a "poll-update": an object, or a text holding one.
PollData pollOf(const Json &value) {
    if (value.is_object()) return PollData::fromJson(value);
    if (!value.is_string()) throw FormatException(QStringLiteral("Field \"pollData\" is not an object."));
    const auto decoded = Json::parse(value.get_ref<const std::string &>(), nullptr, false);
    if (!decoded.is_object()) throw FormatException(QStringLiteral("Field \"pollData\" holds no JSON object."));
    return PollData::fromJson(decoded);
}

} // namespace

WebSocketFrameDispatcher::WebSocketFrameDispatcher(Links links) : m_links(std::move(links)) {}

WebSocketFrameDispatcher::~WebSocketFrameDispatcher() = default;

const QSet<QString> &WebSocketFrameDispatcher::knownTypes() {
    static const QSet<QString> known = allKnownTypes();
    return known;
}

QString WebSocketFrameDispatcher::routeOf(const Json &frame) {
    const QString type = FrameReader(frame).textOrEmpty("type");
    return knownTypes().contains(type) ? type : QStringLiteral("message");
}

QCoro::Task<void> WebSocketFrameDispatcher::onData(std::shared_ptr<WebSocketFrameDispatcher> dispatcher, QString text) {
    try {
        auto decoding = FrameDecoder::decodeFrame(std::move(text));
        auto frame = co_await std::move(decoding);
        const QString type = routeOf(frame);
        co_await dispatcher->route(type, frame);
    } catch (...) {
        // Dropped: a broken frame must not hold up the ones behind it.
    }
}

std::shared_ptr<WebSocketIncomingHandler> WebSocketFrameDispatcher::handler() const {
    auto handler = m_links.handler ? m_links.handler() : nullptr;
    if (!handler) throw StateException(QStringLiteral("MessageRepository not attached"));
    return handler;
}

IncomingFrameContext WebSocketFrameDispatcher::frameContext() const {
    return m_links.frameContext ? m_links.frameContext() : IncomingFrameContext{};
}

std::shared_ptr<MessageRepository> WebSocketFrameDispatcher::repository() const {
    auto repository = m_links.repository ? m_links.repository() : nullptr;
    if (!repository) throw StateException(QStringLiteral("MessageRepository not attached"));
    return repository;
}

std::shared_ptr<WebSocketPrekeyApi> WebSocketFrameDispatcher::prekeys() const {
    auto prekeys = m_links.prekeys ? m_links.prekeys() : nullptr;
    if (!prekeys) throw StateException(QStringLiteral("The prekey requests are gone"));
    return prekeys;
}

QCoro::Task<void> WebSocketFrameDispatcher::route(const QString &type, const Json &frame) {
    const FrameReader reader(frame);
    // The handler takes its frame by value: each call gets a named copy.
    if (type == QLatin1String("message")) {
        auto chat = handler();
        auto copy = frame;
        auto context = frameContext();
        auto handling = chat->handleIncomingMessage(std::move(copy), std::move(context));
        co_await std::move(handling);
    } else if (type == QLatin1String("batch")) {
        const Json *messages = reader.list("messages");
        auto chat = handler();
        Json list = messages ? *messages : Json();
        auto bookkeeping = m_links.batchBookkeeping ? m_links.batchBookkeeping() : BatchBookkeeping{};
        auto context = frameContext();
        auto handling = chat->handleBatch(std::move(list), std::move(bookkeeping), std::move(context));
        co_await std::move(handling);
    } else if (type == QLatin1String("ack")) {
        auto chat = handler();
        auto copy = frame;
        auto context = frameContext();
        auto handling = chat->handleAck(std::move(copy), std::move(context));
        co_await std::move(handling);
    } else if (type == QLatin1String("delivery-report") || type == QLatin1String("read-report")) {
        auto chat = handler();
        auto copy = frame;
        const MessageStatus status = type == QLatin1String("read-report") ? MessageStatus::read : MessageStatus::delivered;
        auto handling = chat->handleStatusReport(std::move(copy), status);
        co_await std::move(handling);
    } else if (type == QLatin1String("reaction")) {
        co_await handleReaction(frame);
    } else if (type == QLatin1String("message-edit")) {
        auto chat = handler();
        auto copy = frame;
        auto context = frameContext();
        auto handling = chat->handleMessageEdit(std::move(copy), std::move(context));
        co_await std::move(handling);
    } else if (type == QLatin1String("delete-message")) {
        co_await handleDelete(frame);
    } else if (type == QLatin1String("user-left-group")) {
        auto chat = handler();
        auto copy = frame;
        auto handling = chat->handleUserLeftGroup(std::move(copy));
        co_await std::move(handling);
    } else if (type == QLatin1String("contact-deleted")) {
        auto chat = handler();
        auto copy = frame;
        auto handling = chat->handleContactDeleted(std::move(copy));
        co_await std::move(handling);
    } else if (type == QLatin1String("auth-challenge")) {
        auto challenge = reader.text("challenge");
        if (m_links.onChallenge) m_links.onChallenge(std::move(challenge));
    } else if (type == QLatin1String("device-token")) {
        handleDeviceToken(reader);
    } else if (type == QLatin1String("auth-required")) {
        const Json *reason = reader.value("reason");
        logTagged("[Velorin WS]") << "Server refused registration:"
                                  << (reason ? jsonText(*reason) : QStringLiteral("null"));
    } else if (type == QLatin1String("device-list")) {
        prekeys()->handleDeviceList(frame);
    } else if (type == QLatin1String("prekey-bundle")) {
        prekeys()->handlePrekeyBundle(frame);
    } else if (type == QLatin1String("prekey-count") || type == QLatin1String("prekeys-accepted")) {
        prekeys()->handleCount(frame);
    } else if (type == QLatin1String("identity-changed-logout")) {
        co_await handleIdentityChangedLogout();
    } else if (type == QLatin1String("contact_update") || type == QLatin1String("profile")) {
        co_await handleContactUpdate(frame);
    } else if (type == QLatin1String("ai-status")) {
        handleAiStatus(reader);
    } else if (type == QLatin1String("poll-update")) {
        co_await handlePollUpdate(frame);
    } else if (type == QLatin1String("pin-message")) {
        co_await handlePin(frame);
    } else {
        publishFrame(type, frame);
    }
}

void WebSocketFrameDispatcher::publishFrame(const QString &type, const Json &frame) {
    auto *events = m_links.events.data();
    if (!events) return;
    if (type == QLatin1String("user-status")) {
        const FrameReader reader(frame);
        const QString from = reader.textOrEmpty("from");
        events->publishUserStatus(UserStatusUpdate{reader.flagOrFalse("isOnline"), cleanPhoneOrRoomId(from)});
    } else if (type == QLatin1String("typing")) {
        const FrameReader reader(frame);
        const QString from = reader.textOrEmpty("from");
        const bool isTyping = reader.flagOrFalse("isTyping");
        events->publishTyping(TypingUpdate{isTyping, from, reader.text("roomId")});
    } else if (kCallTypes.contains(type)) {
        events->publishCallSignal(DecodedFrame(frame));
    } else if (type == QLatin1String("group-created")) {
        events->publishGroupCreated(DecodedFrame(frame));
    } else if (type == QLatin1String("group-members-updated")) {
        events->publishGroupMembersUpdated(DecodedFrame(frame));
    } else if (kSyncTypes.contains(type)) {
        events->publishSyncEvent(DecodedFrame(frame));
    }
}

QCoro::Task<void> WebSocketFrameDispatcher::handleReaction(const Json &frame) {
    const FrameReader reader(frame);
    const QString roomId = reader.textOrEmpty("roomId");
    const qint64 seq = reader.numberOrZero("seq");
    if (m_links.recordSeq) m_links.recordSeq(roomId, seq);
    auto repo = repository();
    const QString messageId = reader.textOrEmpty("messageId");
    const QString from = reader.textOrEmpty("from");
    const QString emoji = reader.textOrEmpty("emoji");
    co_await repo->handleIncomingReaction(messageId, from, emoji);
}

QCoro::Task<void> WebSocketFrameDispatcher::handleDelete(const Json &frame) {
    const FrameReader reader(frame);
    const QString messageId = reader.textOrEmpty("messageId");
    const qint64 seq = reader.numberOrZero("seq");
    const QString roomId = reader.textOrEmpty("roomId");
    if (!roomId.isEmpty() && seq > 0 && m_links.recordSeq) m_links.recordSeq(roomId, seq);
    auto repo = repository();
    auto sender = reader.text("sender");
    if (!sender) sender = reader.text("from");
    if (sender && !sender->isEmpty()) {
        auto chat = handler();
        auto checking = chat->mayDelete(messageId, *sender);
        const bool allowed = co_await std::move(checking);
        if (!allowed) co_return;
    }
    co_await repo->deleteMessageLocal(messageId);
}

QCoro::Task<void> WebSocketFrameDispatcher::handlePollUpdate(const Json &frame) {
    const FrameReader reader(frame);
    const QString messageId = reader.textOrEmpty("messageId");
    const Json *pollValue = reader.value("pollData");
    if (messageId.isEmpty() || !pollValue || pollValue->is_null()) co_return;
    const PollData poll = pollOf(*pollValue);
    const qint64 seq = reader.numberOrZero("seq");

    auto repo = repository();
    auto stored = co_await repo->getMessageById(messageId);
    if (stored && seq > 0 && m_links.recordSeq) m_links.recordSeq(stored->roomId, seq);
    auto again = repository();
    co_await again->handleIncomingPollUpdate(messageId, poll);
}

QCoro::Task<void> WebSocketFrameDispatcher::handlePin(const Json &frame) {
    const FrameReader reader(frame);
    const QString messageId = reader.textOrEmpty("messageId");
    if (messageId.isEmpty()) co_return;
    const bool isPinned = reader.flagOrFalse("isPinned");
    auto repo = repository();
    co_await repo->handleIncomingPin(messageId, isPinned);
}

QCoro::Task<void> WebSocketFrameDispatcher::handleContactUpdate(const Json &frame) {
    const FrameReader reader(frame);
    const auto profile = reader.object("profile");
    std::optional<QString> phone = profile ? profile->text("phone") : std::nullopt;
    if (!phone) phone = reader.text("phone");
    prekeys()->forgetDevicesOf(phone.value_or(QString()));
    auto chat = handler();
    auto copy = frame;
    auto handling = chat->handleContactUpdate(std::move(copy));
    co_await std::move(handling);
}

QCoro::Task<void> WebSocketFrameDispatcher::handleIdentityChangedLogout() {
    if (m_links.apiAuth) detach(m_links.apiAuth->clearDeviceToken(), "[Velorin WS]");
    auto chat = handler();
    co_await chat->handleIdentityChangedLogout();
}

void WebSocketFrameDispatcher::handleDeviceToken(const FrameReader &frame) {
    const QString token = frame.textOrEmpty("token");
    if (!m_links.apiAuth) return;
    if (token.isEmpty()) m_links.apiAuth->setDeviceToken(std::nullopt);
    else detach(m_links.apiAuth->storeDeviceToken(token), "[Velorin WS]");
}

void WebSocketFrameDispatcher::handleAiStatus(const FrameReader &frame) {
    auto *events = m_links.events.data();
    const bool online = frame.flagOrFalse("online");
    if (events) events->publishAiStatus(online);
    if (!frame.has("canUseAI")) return;
    const bool canUseAI = frame.flagOrFalse("canUseAI");
    if (events) events->publishAiCapability(canUseAI);
}

} // namespace velorin
