/*
 * Binds one socket to the state that belongs to it: open() restores the sync bookkeeping and
 * builds the outgoing side, attach() builds the incoming handler, and setChannel() supplies the
 * socket that send() writes to. What the handling of frames changes comes back through the
 * IncomingConnection overrides, which reach the bookkeeping, the owed deliveries and the traffic
 * count. Both ways of closing flush the bookkeeping, wake the challenge waiter and empty
 * m_channel, so a later send() returns false.
 */
#include "infra/websocket/websocket_connection.h"

#include "core/utils/async_event.h"
#include "core/utils/log.h"
#include "core/utils/state_exception.h"
#include "core/utils/websocket_channel.h"
#include "infra/websocket/new_message_notifier.h"
#include "infra/websocket/owed_deliveries.h"
#include "infra/websocket/websocket_event_streams.h"
#include "infra/websocket/websocket_outgoing_api.h"
#include "infra/websocket/websocket_traffic_meter.h"

namespace velorin {

namespace {

// Runs on after the connection is gone: it holds the socket until it closed.
QCoro::Task<void> closeChannel(std::shared_ptr<WebSocketChannel> channel, std::chrono::milliseconds limit) {
    // Null when close() runs before a channel was set, or a second time.
    if (!channel) co_return;
    auto closing = channel->closeQuietly(limit);
    co_await std::move(closing);
    channel->close();
}

} // namespace

// m_sync is built from m_services and m_ownPhone, so the header must go on declaring those two
// before it. The lambda holds its own copy of the phone and does not refer back to this object.
WebSocketConnection::WebSocketConnection(Services services, QString ownPhone)
    : m_services(std::move(services)),
      m_ownPhone(std::move(ownPhone)),
      m_sync([phone = m_ownPhone] { return phone; }, m_services.preferences, m_services.notifiedFlushDelay,
             m_services.clock),
      m_challengeArrived(std::make_shared<AsyncEvent>()) {}

WebSocketConnection::~WebSocketConnection() {
    // Covers a connection dropped without a close, and changes made by frames that were still
    // being handled after one.
    m_sync.flush();
}

std::shared_ptr<WebSocketConnection> WebSocketConnection::open(Services services, QString ownPhone) {
    std::shared_ptr<WebSocketConnection> connection(new WebSocketConnection(std::move(services), std::move(ownPhone)));
    connection->m_sync.restore();
    // The frames of this connection go out on it only, and carry its device
    // id as the bookkeeping knows it.
    std::weak_ptr<WebSocketConnection> weak = connection;
    // The connection owns m_outgoing, so the lambdas hold it weakly: a strong capture would be a
    // cycle that keeps both alive. Once the connection is gone, a send gives false and the device
    // id is none.
    connection->m_outgoing = std::make_shared<WebSocketOutgoingApi>(
        [weak](const QString &text) {
            auto self = weak.lock();
            return self && self->send(text);
        },
        connection->m_ownPhone,
        [weak]() -> std::optional<QString> {
            auto self = weak.lock();
            return self ? self->m_sync.deviceId() : std::nullopt;
        },
        connection->m_services.pendingDeliveries);
    return connection;
}

void WebSocketConnection::attach(std::shared_ptr<MessageRepository> messages,
                                 std::shared_ptr<IncomingSessionCipher> cipher) {
    m_messages = std::move(messages);
    // Dropped before the check, so a null argument leaves no handler and handler() raises. A frame
    // already under way keeps the old one through its own shared pointer.
    m_handler.reset();
    if (!m_messages || !cipher) return;
    WebSocketIncomingHandler::Services handlerServices{m_messages,           m_services.contacts,
                                                       m_services.mediaCache, m_services.keyManager,
                                                       std::move(cipher),    m_services.keyResolver,
                                                       m_services.gate,      m_services.onLogout,
                                                       m_services.clock};
    handlerServices.storage = m_services.storage;
    m_handler = std::make_shared<WebSocketIncomingHandler>(std::move(handlerServices), m_ownPhone, weak_from_this());
}

void WebSocketConnection::setChannel(std::shared_ptr<WebSocketChannel> channel) {
    m_channel = std::move(channel);
}

bool WebSocketConnection::send(const QString &text) {
    if (!m_channel || !m_channel->send(text)) return false;
    // Counts UTF-16 units, not bytes: an emoji outside the basic plane adds 2, though it takes 4
    // in UTF-8.
    m_services.traffic->trackUpload(text.size());
    return true;
}

QCoro::Task<void> WebSocketConnection::close(std::chrono::milliseconds limit) {
    // This is a plain function, so the flush, the wake and the emptying of m_channel are done
    // before it returns. The task holds only the channel and the limit, and does not need the
    // connection to live on.
    m_sync.flush();
    endChallengeWait();
    auto channel = std::exchange(m_channel, nullptr);
    return closeChannel(std::move(channel), limit);
}

void WebSocketConnection::closeNow() {
    m_sync.flush();
    endChallengeWait();
    if (auto channel = std::exchange(m_channel, nullptr)) channel->close();
}

// No challenge comes on a closed connection: a registration still waiting
// for one stops at once instead of holding the connection until its limit,
// which after a dispose no event loop may ever reach.
void WebSocketConnection::endChallengeWait() {
    // Leaves m_challenge as it was, so a woken waiter cannot take the event alone as proof that a
    // challenge came.
    m_challengeArrived->set();
}

std::shared_ptr<WebSocketIncomingHandler> WebSocketConnection::handler() const {
    if (!m_messages) throw StateException(QStringLiteral("MessageRepository not attached"));
    if (!m_handler) throw StateException(QStringLiteral("SessionCipher not attached"));
    return m_handler;
}

std::shared_ptr<MessageRepository> WebSocketConnection::repository() const {
    if (!m_messages) throw StateException(QStringLiteral("MessageRepository not attached"));
    return m_messages;
}

WebSocketEventStreams *WebSocketConnection::events() const {
    return m_services.events.data();
}

void WebSocketConnection::receiveChallenge(std::optional<QString> challenge) {
    // Stored before the event is set, so a waiter that wakes finds it in place.
    m_challenge = std::move(challenge);
    m_challengeArrived->set();
}

void WebSocketConnection::trackDownload(qint64 characters) {
    m_services.traffic->trackDownload(characters);
}

void WebSocketConnection::recordSeq(const QString &roomId, qint64 seq) {
    m_sync.recordSeq(roomId, seq);
}

void WebSocketConnection::holdSeq(const QString &roomId, qint64 seq) {
    m_sync.holdSeq(roomId, seq);
    m_askAgain = true;
}

bool WebSocketConnection::storeSucceeded() {
    if (!m_sync.hasHeldSeqs()) return true;
    // Asks once per run of failures: after holdSeq() for 7 and 8, the next successful store sends
    // one request, and later ones return false without another until holdSeq() is called again.
    if (std::exchange(m_askAgain, false)) {
        logTagged("[Velorin WS]") << "Storing works again: asking the server for the messages not stored.";
        m_outgoing->requestSync(m_sync.lastSeq(), m_sync.syncFloor());
    }
    return false;
}

void WebSocketConnection::oweDelivery(const QString &messageId, const QString &sender) {
    if (m_services.owedDeliveries) m_services.owedDeliveries->owe(messageId, sender);
}

void WebSocketConnection::deliveryStored(const QString &messageId, bool acknowledged) {
    if (!m_services.owedDeliveries) return;
    const auto sender = m_services.owedDeliveries->settle(messageId);
    // Confirms only when a delivery was owed and the caller has not acknowledged it already;
    // settle() is called in both cases.
    if (sender && !acknowledged) m_outgoing->sendDeliveryConfirmation(messageId, *sender);
}

void WebSocketConnection::rememberNotified(const QString &messageId) {
    m_sync.rememberNotified(messageId);
}

BatchBookkeeping WebSocketConnection::batchBookkeeping() const {
    // The ids are copied into a set, so ids remembered later do not show up in a bookkeeping
    // already handed out.
    const auto &ids = m_sync.notifiedIds();
    return BatchBookkeeping{QSet<QString>(ids.cbegin(), ids.cend()), m_sync.lastSeq()};
}

QCoro::Task<void> WebSocketConnection::notifyDesktop(QString roomId, QString senderPhone, QString text) {
    return m_services.notifier->notify(std::move(roomId), std::move(senderPhone), std::move(text));
}

} // namespace velorin
