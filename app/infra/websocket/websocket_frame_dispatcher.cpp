/*
 * Turns the text of one incoming frame into a call on the part of the connection that deals with
 * it. onData() decodes the text under the length bounds, looks the frame's type up in a table and
 * awaits the route found there; a type not in the table goes to the incoming handler as a chat
 * message. The routes reach the handler, the repository, the prekeys, the device token and the
 * event streams through the connection. An exception from decoding or from an awaited route ends
 * in onData() and costs only that frame.
 */
#include "infra/websocket/websocket_frame_dispatcher.h"

#include "core/config/api_auth.h"
#include "core/phone_utils.h"
#include "core/utils/async.h"
#include "core/utils/log.h"
#include "infra/websocket/message_repository.h"
#include "infra/websocket/frame_decoder.h"
#include "infra/websocket/websocket_connection.h"
#include "infra/websocket/websocket_event_streams.h"
#include "infra/websocket/websocket_prekey_api.h"
#include "models/json_reader.h"
#include "models/message_status.h"

#include <QHash>
#include <nlohmann/json.hpp>

namespace velorin {

namespace {

using Json = nlohmann::ordered_json;
using Connection = std::shared_ptr<WebSocketConnection>;
// A frame's handler. It takes its frame by value and holds the connection
// the frame arrived on until it is done.
using Route = QCoro::Task<void> (*)(Connection connection, Json frame);

constexpr const char *kTag = "[Velorin WS]";

// --- chat frames, for the incoming handler -----------------------------------

// A frame the incoming handler takes as it came.
template <QCoro::Task<void> (WebSocketIncomingHandler::*handle)(Json)>
QCoro::Task<void> toHandler(Connection connection, Json frame) {
    // Raises while the services are not attached, and onData() then drops the frame. The local
    // shared pointer keeps this handler alive through the await even if attach() replaces it
    // meanwhile.
    auto handler = connection->handler();
    co_await (*handler.*handle)(std::move(frame));
}

// Shares handleStatusReport() with readReport(); the status passed is the only difference between
// the two frame types.
QCoro::Task<void> deliveryReport(Connection connection, Json frame) {
    auto handler = connection->handler();
    co_await handler->handleStatusReport(std::move(frame), MessageStatus::delivered);
}

QCoro::Task<void> readReport(Connection connection, Json frame) {
    auto handler = connection->handler();
    co_await handler->handleStatusReport(std::move(frame), MessageStatus::read);
}

QCoro::Task<void> batch(Connection connection, Json frame) {
    // Points into `frame`, so it is good only as long as the frame is neither moved nor changed.
    const Json *messages = JsonReader(frame).list("messages");
    auto handler = connection->handler();
    // Copied out so that handleBatch() owns its list. Without a "messages" list it is still
    // called, with a JSON null.
    Json list = messages ? *messages : Json();
    co_await handler->handleBatch(std::move(list));
}

// The sequence number counts before the repository is asked for, so a
// reaction that arrives before it is attached still moves the bookkeeping.
QCoro::Task<void> reaction(Connection connection, Json frame) {
    const JsonReader reader(frame);
    connection->recordSeq(reader.textOrEmpty("roomId"), reader.numberOrZero("seq"));
    auto repository = connection->repository();
    // Held as locals of the coroutine, so they last until the awaited call has ended, even if it
    // works on references to them.
    const QString messageId = reader.textOrEmpty("messageId");
    const QString from = reader.textOrEmpty("from");
    const QString emoji = reader.textOrEmpty("emoji");
    co_await repository->handleIncomingReaction(messageId, from, emoji);
}

QCoro::Task<void> contactUpdate(Connection connection, Json frame) {
    const JsonReader reader(frame);
    const auto profile = reader.object("profile");
    // The phone inside "profile" wins over the one beside it: for a profile phone "1" and an outer
    // phone "2", the devices of "1" are forgotten.
    std::optional<QString> phone = profile ? profile->text("phone") : std::nullopt;
    if (!phone) phone = reader.text("phone");
    // Comes before handler(), which can raise: the devices are forgotten even when nothing is
    // attached to take the update. With no phone in the frame the call gets an empty text.
    connection->prekeys().forgetDevicesOf(phone.value_or(QString()));
    auto handler = connection->handler();
    // `reader` and `profile` read from the frame, so neither may be used after this move.
    co_await handler->handleContactUpdate(std::move(frame));
}

QCoro::Task<void> identityChangedLogout(Connection connection, Json) {
    // Started before handler() can raise and not awaited, so the token is cleared without a
    // handler too, and the logout does not wait for it.
    if (const auto &apiAuth = connection->apiAuth()) detachHolding(apiAuth, apiAuth->clearDeviceToken(), kTag);
    auto handler = connection->handler();
    co_await handler->handleIdentityChangedLogout();
}

// --- registration and prekeys -------------------------------------------------

QCoro::Task<void> authChallenge(Connection connection, Json frame) {
    // A frame without a challenge counts as an arrival too: it passes none on and still releases
    // the waiting registration.
    connection->receiveChallenge(JsonReader(frame).text("challenge"));
    co_return;
}

QCoro::Task<void> authRequired(Connection, Json frame) {
    // Nothing but the log changes here: the connection stays open, and a missing reason is written
    // as "null".
    const Json *reason = JsonReader(frame).value("reason");
    logTagged(kTag) << "Server refused registration:" << (reason ? jsonText(*reason) : QStringLiteral("null"));
    co_return;
}

QCoro::Task<void> deviceToken(Connection connection, Json frame) {
    const QString token = JsonReader(frame).textOrEmpty("token");
    const auto &apiAuth = connection->apiAuth();
    if (!apiAuth) co_return;
    // An empty token is set as none, not as an empty value. Any other is stored by a detached
    // task, so this route ends without waiting for it.
    if (token.isEmpty()) apiAuth->setDeviceToken(std::nullopt);
    else detachHolding(apiAuth, apiAuth->storeDeviceToken(token), kTag);
}

QCoro::Task<void> deviceList(Connection connection, Json frame) {
    connection->prekeys().handleDeviceList(frame);
    co_return;
}

QCoro::Task<void> prekeyBundle(Connection connection, Json frame) {
    connection->prekeys().handlePrekeyBundle(frame);
    co_return;
}

// Serves "prekeys-accepted" as well as "prekey-count"; handleCount() gets the whole frame, type
// included.
QCoro::Task<void> prekeyCount(Connection connection, Json frame) {
    connection->prekeys().handleCount(frame);
    co_return;
}

// --- the event streams --------------------------------------------------------

QCoro::Task<void> userStatus(Connection connection, Json frame) {
    // Null once the streams are destroyed, which can happen while the connection is still held by
    // its frames; the event is then dropped.
    auto *events = connection->events();
    if (!events) co_return;
    const JsonReader reader(frame);
    const QString from = reader.textOrEmpty("from");
    events->publishUserStatus(UserStatusUpdate{reader.flagOrFalse("isOnline"), cleanPhoneOrRoomId(from)});
}

QCoro::Task<void> typing(Connection connection, Json frame) {
    auto *events = connection->events();
    if (!events) co_return;
    const JsonReader reader(frame);
    const QString from = reader.textOrEmpty("from");
    const bool isTyping = reader.flagOrFalse("isTyping");
    // Unlike in userStatus(), the sender goes out as the frame had it, without
    // cleanPhoneOrRoomId().
    events->publishTyping(TypingUpdate{isTyping, from, reader.text("roomId")});
}

QCoro::Task<void> aiStatus(Connection connection, Json frame) {
    auto *events = connection->events();
    const JsonReader reader(frame);
    const bool online = reader.flagOrFalse("online");
    if (events) events->publishAiStatus(online);
    // Without this check a frame that says nothing about "canUseAI" would be published as false
    // and overwrite the last known value.
    if (!reader.has("canUseAI")) co_return;
    const bool canUseAI = reader.flagOrFalse("canUseAI");
    if (events) events->publishAiCapability(canUseAI);
}

QCoro::Task<void> callSignal(Connection connection, Json frame) {
    if (auto *events = connection->events()) events->publishCallSignal(DecodedFrame(frame));
    co_return;
}

QCoro::Task<void> groupCreated(Connection connection, Json frame) {
    if (auto *events = connection->events()) events->publishGroupCreated(DecodedFrame(frame));
    co_return;
}

QCoro::Task<void> groupMembersUpdated(Connection connection, Json frame) {
    if (auto *events = connection->events()) events->publishGroupMembersUpdated(DecodedFrame(frame));
    co_return;
}

QCoro::Task<void> syncEvent(Connection connection, Json frame) {
    // The frame can be moved into the shared value, as nothing reads it afterwards; a copy would
    // double a large sync frame for a moment.
    if (auto *events = connection->events()) events->publishSyncEvent(DecodedFrame(std::move(frame)));
    co_return;
}

// Acknowledgements and device-sync steps that change nothing here.
QCoro::Task<void> ignored(Connection, Json) {
    co_return;
}

// Every frame type the server sends; any other is a chat message.
const QHash<QString, Route> &routes() {
    // Built at the first call and only read after that. A type that needs no work must be listed
    // too, with ignored(): without its entry, "sync-done" would reach handleIncomingMessage() as a
    // chat message.
    static const QHash<QString, Route> table = {
        {QStringLiteral("batch"), batch},
        {QStringLiteral("ack"), toHandler<&WebSocketIncomingHandler::handleAck>},
        {QStringLiteral("delivery-report"), deliveryReport},
        {QStringLiteral("read-report"), readReport},
        {QStringLiteral("reaction"), reaction},
        {QStringLiteral("message-edit"), toHandler<&WebSocketIncomingHandler::handleMessageEdit>},
        {QStringLiteral("delete-message"), toHandler<&WebSocketIncomingHandler::handleDelete>},
        {QStringLiteral("pin-message"), toHandler<&WebSocketIncomingHandler::handlePin>},
        {QStringLiteral("poll-update"), toHandler<&WebSocketIncomingHandler::handlePollUpdate>},
        {QStringLiteral("user-left-group"), toHandler<&WebSocketIncomingHandler::handleUserLeftGroup>},
        {QStringLiteral("contact-deleted"), toHandler<&WebSocketIncomingHandler::handleContactDeleted>},
        {QStringLiteral("identity-changed-logout"), identityChangedLogout},
        {QStringLiteral("contact_update"), contactUpdate},
        {QStringLiteral("profile"), contactUpdate},
        {QStringLiteral("auth-challenge"), authChallenge},
        {QStringLiteral("auth-required"), authRequired},
        {QStringLiteral("device-token"), deviceToken},
        {QStringLiteral("device-list"), deviceList},
        {QStringLiteral("prekey-bundle"), prekeyBundle},
        {QStringLiteral("prekey-count"), prekeyCount},
        {QStringLiteral("prekeys-accepted"), prekeyCount},
        {QStringLiteral("user-status"), userStatus},
        {QStringLiteral("typing"), typing},
        {QStringLiteral("ai-status"), aiStatus},
        {QStringLiteral("call-offer"), callSignal},
        {QStringLiteral("call-answer"), callSignal},
        {QStringLiteral("call-ice"), callSignal},
        {QStringLiteral("call-end"), callSignal},
        {QStringLiteral("group-created"), groupCreated},
        {QStringLiteral("group-members-updated"), groupMembersUpdated},
        {QStringLiteral("sync-coin"), syncEvent},
        {QStringLiteral("sync-contacts"), syncEvent},
        {QStringLiteral("sync-ids"), syncEvent},
        {QStringLiteral("sync-deleted"), syncEvent},
        {QStringLiteral("sync-expect"), syncEvent},
        {QStringLiteral("sync-need"), syncEvent},
        {QStringLiteral("sync-data"), syncEvent},
        {QStringLiteral("sync-start-responder"), syncEvent},
        {QStringLiteral("sync-complete"), syncEvent},
        {QStringLiteral("sync-complete-ack"), syncEvent},
        {QStringLiteral("sync-need-media"), syncEvent},
        {QStringLiteral("sync-media"), syncEvent},
        {QStringLiteral("sync-media-done"), syncEvent},
        {QStringLiteral("peer-connected"), syncEvent},
        {QStringLiteral("peer-disconnected"), syncEvent},
        {QStringLiteral("sync-key-request"), syncEvent},
        {QStringLiteral("sync-key-response"), syncEvent},
        {QStringLiteral("sync-avatar"), syncEvent},
        {QStringLiteral("ack-edit"), ignored},
        {QStringLiteral("ack-reaction"), ignored},
        {QStringLiteral("sync-done"), ignored},
        {QStringLiteral("link_device_complete"), ignored},
        {QStringLiteral("sync-init"), ignored},
        {QStringLiteral("sync-request"), ignored},
    };
    return table;
}

const FrameDecoder::LengthBounds &lengthBounds() {
    // Only the call frames are bounded. isLongerThanItsTypeTakes() answers early for texts within
    // call-end's bound, so a type added here with a smaller one would slip past it unless that
    // shortcut changes too.
    static const FrameDecoder::LengthBounds bounds{
        {QStringLiteral("call-offer"), WebSocketFrameDispatcher::kMaxCallDescriptionFrameChars},
        {QStringLiteral("call-answer"), WebSocketFrameDispatcher::kMaxCallDescriptionFrameChars},
        {QStringLiteral("call-ice"), WebSocketFrameDispatcher::kMaxCallIceFrameChars},
        {QStringLiteral("call-end"), WebSocketFrameDispatcher::kMaxCallEndFrameChars}};
    return bounds;
}

Route routeOf(const Json &frame) {
    // A frame without a type looks up the empty text, which is no key of the table, and so takes
    // the default route like an unknown type.
    return routes().value(JsonReader(frame).textOrEmpty("type"), toHandler<&WebSocketIncomingHandler::handleIncomingMessage>);
}

} // namespace

QStringList WebSocketFrameDispatcher::knownTypes() {
    // The order is that of the hash, which is arbitrary, so a caller that needs a fixed order has
    // to sort.
    return routes().keys();
}

bool WebSocketFrameDispatcher::isLongerThanItsTypeTakes(const QString &text) {
    // Within call-end's bound, the shortest, it is within every one.
    if (text.size() <= kMaxCallEndFrameChars) return false;
    const auto type = FrameDecoder::typeOf(text);
    // A text whose type cannot be read is not reported as too long, whatever its length; rejecting
    // it is left to the decoding.
    if (!type) return false;
    const auto bound = lengthBounds().constFind(*type);
    // The end check has to come first, as the end iterator must not be dereferenced. A text
    // exactly at its bound passes and one unit more does not; a type without a bound, such as
    // "batch", gives false at any length.
    return bound != lengthBounds().cend() && text.size() > *bound;
}

QCoro::Task<void> WebSocketFrameDispatcher::onData(std::shared_ptr<WebSocketConnection> connection, QString text) {
    // A task hands its exception over at the co_await, so both awaits have to stay inside the try;
    // this is also where the StateException of a connection with nothing attached ends.
    try {
        auto decoding = FrameDecoder::decodeFrame(std::move(text), lengthBounds());
        // The connection is held by the parameter during this wait, so the route still finds it if
        // its owner drops it meanwhile.
        auto frame = co_await std::move(decoding);
        // Looked up before the next line moves the frame away, as the type is read from it.
        const Route route = routeOf(frame);
        auto handling = route(std::move(connection), std::move(frame));
        co_await std::move(handling);
    } catch (...) {
        // Dropped: a broken frame must not hold up the ones behind it.
    }
}

} // namespace velorin
