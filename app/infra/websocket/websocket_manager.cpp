#include "infra/websocket/websocket_manager.h"

#include "core/config/api_auth.h"
#include "core/crypto/encryption_key_manager.h"
#include "core/crypto/public_key_resolver.h"
#include "core/phone_utils.h"
#include "core/utils/async.h"
#include "infra/websocket/failure_text.h"
#include "core/utils/async_event.h"
#include "core/utils/log.h"
#include "core/utils/preferences.h"
#include "core/utils/state_exception.h"
#include "core/utils/websocket_channel.h"
#include "data/local/media_cache.h"
#include "data/services/prekey_service.h"
#include "infra/websocket/incoming_session_cipher.h"
#include "infra/websocket/message_repository.h"
#include "infra/websocket/new_message_notifier.h"
#include "infra/websocket/notification_gate.h"
#include "infra/websocket/serial_frame_queue.h"
#include "infra/websocket/websocket_event_streams.h"
#include "infra/websocket/websocket_frame_dispatcher.h"
#include "infra/websocket/websocket_incoming_handler.h"
#include "infra/websocket/websocket_outgoing_api.h"
#include "infra/websocket/websocket_sync_bookkeeping.h"
#include "infra/websocket/websocket_traffic_meter.h"
#include "models/pending_delivery.h"

#include <QPointer>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin WS]";

[[noreturn]] void notAttached(const char *what) {
    throw StateException(QString::fromLatin1(what) + QStringLiteral(" not attached"));
}

} // namespace

WebSocketManager::WebSocketManager(Services services, QObject *parent)
    : WebSocketManager(std::move(services), Timing{}, parent) {}

WebSocketManager::WebSocketManager(Services services, Timing timing, QObject *parent)
    : QObject(parent),
      m_services(std::move(services)),
      m_timing(timing),
      m_reconnectPolicy(timing.reconnect),
      m_events(new WebSocketEventStreams(this)),
      m_queue(std::make_unique<SerialFrameQueue>(timing.frameRelease)),
      m_notifier(std::make_shared<NewMessageNotifier>(m_services.contacts, m_services.desktopNotifier,
                                                      m_services.onNotificationTap)) {
    m_reconnectTimer.setSingleShot(true);
    m_afterOpenTimer.setSingleShot(true);
    QObject::connect(&m_reconnectTimer, &QTimer::timeout, this, [this] {
        if (!m_phone.isEmpty() && !m_channel && !m_connecting && !m_disposed) detach(reconnect(), kTag);
    });
    QObject::connect(&m_afterOpenTimer, &QTimer::timeout, this, &WebSocketManager::afterOpen);

    // The dispatch may still be running a frame when the manager is gone;
    // every way back into the manager checks that it is still there.
    QPointer<WebSocketManager> self(this);
    WebSocketFrameDispatcher::Links links;
    links.handler = [self] { return self ? self->handler() : nullptr; };
    links.frameContext = [self] { return self ? self->frameContext() : IncomingFrameContext{}; };
    links.batchBookkeeping = [self] { return self ? self->batchBookkeeping() : BatchBookkeeping{}; };
    links.repository = [self] { return self ? self->repo() : nullptr; };
    links.prekeys = [self] { return self ? self->prekeyApi() : nullptr; };
    links.recordSeq = [self](const QString &roomId, qint64 seq) {
        if (self) self->sync().recordSeq(roomId, seq);
    };
    links.onChallenge = [self](std::optional<QString> challenge) {
        if (self) self->onChallenge(std::move(challenge));
    };
    links.apiAuth = m_services.apiAuth;
    links.events = m_events;
    m_dispatcher = std::make_shared<WebSocketFrameDispatcher>(std::move(links));
}

WebSocketManager::~WebSocketManager() {
    dispose();
}

void WebSocketManager::setMessageRepository(std::shared_ptr<MessageRepository> repository) {
    m_repository = std::move(repository);
}

void WebSocketManager::setSessionCipher(std::shared_ptr<IncomingSessionCipher> cipher) {
    m_cipher = std::move(cipher);
}

void WebSocketManager::setPrekeyService(std::shared_ptr<PrekeyService> prekeyService) {
    m_prekeyService = std::move(prekeyService);
}

// --- connecting ----------------------------------------------------------

QCoro::Task<void> WebSocketManager::connect(QString phone, QString name, std::optional<QString> profilePhotoUrl,
                                            std::optional<QString> pushToken, QStringList contacts) {
    if (m_channel || m_connecting || m_disposed) co_return;
    m_connecting = true;
    QPointer<WebSocketManager> self(this);
    const quint64 session = m_session;

    m_phone = std::move(phone);
    m_name = std::move(name);
    m_photoUrl = std::move(profilePhotoUrl);
    if (pushToken && !pushToken->isEmpty()) m_pushToken = std::move(pushToken);
    try {
        sync().restore();
    } catch (...) {
        m_connecting = false;
        throw;
    }
    addContacts(contacts);

    m_outgoing.reset();
    m_handler.reset();
    m_authChallenge.reset();
    m_challengeSignal = std::make_shared<AsyncEvent>();

    auto apiAuth = m_services.apiAuth;
    if (apiAuth) {
        auto reading = apiAuth->readStoredDeviceToken();
        auto token = co_await std::move(reading);
        if (!self || m_session != session) co_return;
        apiAuth->setDeviceToken(std::move(token));
    }

    auto channel = WebSocketChannel::create();
    m_channel = channel;
    QObject::connect(channel.get(), &WebSocketChannel::textReceived, this, &WebSocketManager::enqueueFrame);
    QObject::connect(channel.get(), &WebSocketChannel::binaryReceived, this,
                     [this](const QByteArray &) { enqueueBinaryFrame(); });
    QObject::connect(channel.get(), &WebSocketChannel::ended, this, [this, weak = std::weak_ptr(channel)] {
        if (auto ended = weak.lock()) handleDisconnect(ended);
    });

    bool failed = false;
    try {
        const QUrl url = m_services.endpoint.webSocketUrl();
        auto opening = channel->open(url, m_timing.openLimit);
        co_await std::move(opening);
        if (!self) co_return;
        auto opened = handleOpen(channel, session);
        co_await std::move(opened);
    } catch (...) {
        failed = true;
        if (self) logTagged(kTag) << "Connection failed:" << failureText(std::current_exception());
    }
    if (failed && self && m_channel == channel) handleDisconnect(channel);
}

QCoro::Task<void> WebSocketManager::connectStoredUserIfAvailable(QStringList contacts) {
    if (m_channel || m_connecting || m_disposed) co_return;
    addContacts(contacts);
    auto preferences = m_services.preferences;
    const QString phone = preferences->getString(QStringLiteral("phone")).value_or(QString());
    const QString name = preferences->getString(QStringLiteral("name")).value_or(QString());
    if (phone.isEmpty() || name.isEmpty()) co_return;
    auto photo = preferences->getString(QStringLiteral("profilePhoto"));
    auto pushToken = preferences->getString(QStringLiteral("fcmToken"));
    auto connecting = connect(phone, name, std::move(photo), std::move(pushToken), m_contacts);
    co_await std::move(connecting);
}

QCoro::Task<void> WebSocketManager::handleOpen(std::shared_ptr<WebSocketChannel> channel, quint64 session) {
    QPointer<WebSocketManager> self(this);
    auto keyManager = m_services.keyManager;
    auto reading = keyManager->getMyPublicKey();
    const QString publicKey = co_await std::move(reading);
    // A drop or a logout while the key was read ended this connection.
    if (!self || m_channel != channel || m_session != session) co_return;

    if (publicKey.isEmpty()) {
        logTagged(kTag) << "No public key yet -- deferring registration.";
        m_channel.reset();
        auto closing = closeChannelQuietly(channel);
        co_await std::move(closing);
        if (!self || m_session != session) co_return;
        handleDisconnect(nullptr);
        co_return;
    }

    // Arguments of a coroutine called from one are named, never temporaries:
    // GCC 12 can destroy such a temporary twice.
    const QString ownDigits = cleanPhoneOrRoomId(m_phone);
    if (m_services.keyResolver) detach(m_services.keyResolver->cacheKey(ownDigits, publicKey), kTag);
    m_connecting = false;
    m_reconnectPolicy.reset();
    m_events->publishConnectionState(true);
    if (sync().startFreshIfEmpty()) logTagged(kTag) << "Fresh start detected, setting sync floor to NOW.";

    auto registering = sendRegister(publicKey);
    co_await std::move(registering);
    if (!self || m_channel != channel) co_return;

    prekeyApi()->invalidateDeviceCache();
    if (m_prekeyService) detach(m_prekeyService->ensurePublished(), kTag);
    if (m_photoUrl && !m_photoUrl->isEmpty() && m_services.mediaCache)
        detach(m_services.mediaCache->cacheProfilePhoto(m_phone, *m_photoUrl), kTag);
    m_afterOpenTimer.start(m_timing.afterOpenDelay);
}

void WebSocketManager::afterOpen() {
    const auto repository = m_repository;
    if (!repository) {
        logTagged(kTag) << "Pending work not resent after the open: MessageRepository not attached";
        return;
    }
    detach(repository->resendPendingMessages(), kTag);
    detach(repository->resendPendingActions(), kTag);
    auto api = outgoing();
    api->requestSync(sync().lastSeq(), sync().syncFloor());
    api->requestAllStatuses(m_services.preferences->getBool(QStringLiteral("status_sharing_enabled")).value_or(true));
}

void WebSocketManager::handleDisconnect(const std::shared_ptr<WebSocketChannel> &channel) {
    if (channel && m_channel != channel) return;
    auto old = std::exchange(m_channel, nullptr);
    m_connecting = false;
    m_events->publishConnectionState(false);
    if (old) detach(closeChannelQuietly(std::move(old)), kTag);
    if (!m_phone.isEmpty() && !m_disposed) scheduleReconnect();
}

void WebSocketManager::scheduleReconnect() {
    m_reconnectTimer.stop();
    const auto delay = m_reconnectPolicy.nextDelay();
    logTagged(kTag) << QStringLiteral("Reconnecting in %1 ms.").arg(delay.count());
    m_reconnectTimer.start(delay);
}

QCoro::Task<void> WebSocketManager::reconnect() {
    QPointer<WebSocketManager> self(this);
    std::exception_ptr failure;
    try {
        const QStringList noContacts;
        auto connecting = connect(m_phone, m_name, m_photoUrl, m_pushToken, noContacts);
        co_await std::move(connecting);
    } catch (...) {
        failure = std::current_exception();
    }
    // A reconnect that could not even start is retried like any failed one.
    if (failure && self) {
        logTagged(kTag) << "Reconnect failed:" << failureText(failure);
        if (!m_phone.isEmpty() && !m_channel && !m_connecting && !m_disposed) scheduleReconnect();
    }
}

QCoro::Task<void> WebSocketManager::closeChannelQuietly(std::shared_ptr<WebSocketChannel> channel) {
    if (!channel) co_return;
    auto closing = channel->closeQuietly(m_timing.closeLimit);
    co_await std::move(closing);
}

QCoro::Task<void> WebSocketManager::disconnect() {
    QPointer<WebSocketManager> self(this);
    ++m_session;
    m_reconnectTimer.stop();
    m_afterOpenTimer.stop();
    sync().flush();
    auto closing = closeChannelQuietly(m_channel);
    co_await std::move(closing);
    if (!self) co_return;
    if (auto late = std::exchange(m_channel, nullptr)) late->close();
    m_connecting = false;
    m_authChallenge.reset();
    m_challengeSignal.reset();
    m_phone.clear();
    // The next account signed in to this process must not send these.
    m_contacts.clear();
    m_contactIds.clear();
    m_events->publishConnectionState(false);
}

void WebSocketManager::dispose() {
    if (m_disposed) return;
    m_disposed = true;
    ++m_session;
    if (m_sync) m_sync->flush();
    if (m_prekeyApi) m_prekeyApi->dispose();
    if (m_traffic) m_traffic->dispose();
    m_reconnectTimer.stop();
    m_afterOpenTimer.stop();
    if (auto channel = std::exchange(m_channel, nullptr)) channel->close();
    m_connecting = false;
    m_events->close();
}

bool WebSocketManager::isOpen() const {
    return m_channel && !m_connecting;
}

// --- frames --------------------------------------------------------------

bool WebSocketManager::sendRaw(const QString &text) {
    if (!m_channel || !m_channel->send(text)) return false;
    traffic().trackUpload(text.size());
    return true;
}

void WebSocketManager::enqueueFrame(QString text) {
    auto dispatcher = m_dispatcher;
    m_queue->enqueue([dispatcher, text = std::move(text)] { return WebSocketFrameDispatcher::onData(dispatcher, text); });
}

void WebSocketManager::enqueueBinaryFrame() {
    m_queue->enqueue([]() -> QCoro::Task<void> {
        throw StateException(QStringLiteral("a binary frame arrived; only text frames are read"));
    });
}

void WebSocketManager::onChallenge(std::optional<QString> challenge) {
    m_authChallenge = std::move(challenge);
    if (m_challengeSignal) m_challengeSignal->set();
}

// --- flushes and contacts ------------------------------------------------

QCoro::Task<void> WebSocketManager::retryPendingNow() {
    const auto repository = m_repository;
    if (!isOpen() || !repository) co_return;
    auto resending = repository->resendPendingMessages();
    co_await std::move(resending);
}

void WebSocketManager::flushPendingDeliveries() {
    auto &pending = PendingDelivery::instance();
    if (!pending.isNotEmpty()) return;
    auto api = outgoing();
    for (const auto &[to, messageId] : pending.consumeAll()) api->sendDeliveryConfirmation(messageId, to);
}

void WebSocketManager::forgetContact(const QString &id) {
    const QString cleaned = cleanPhoneOrRoomId(id);
    if (m_contactIds.remove(cleaned)) m_contacts.removeAll(cleaned);
    if (m_cipher) detach(m_cipher->forgetSessionsWith(cleaned), kTag);
}

void WebSocketManager::clearCurrentChatRoom(const QString &roomId) {
    if (currentChatRoom == roomId) currentChatRoom.reset();
}

void WebSocketManager::addContacts(const QStringList &ids) {
    for (const auto &id : ids) {
        const QString cleaned = cleanPhoneOrRoomId(id);
        if (m_contactIds.contains(cleaned)) continue;
        m_contactIds.insert(cleaned);
        m_contacts.append(cleaned);
    }
}

// --- components built on first use ---------------------------------------

std::shared_ptr<WebSocketOutgoingApi> WebSocketManager::outgoing() {
    if (!m_outgoing) {
        QPointer<WebSocketManager> self(this);
        m_outgoing = std::make_shared<WebSocketOutgoingApi>(
            [self](const QString &text) { return self && self->sendRaw(text); }, m_phone,
            [self]() -> std::optional<QString> { return self ? self->deviceId() : std::nullopt; });
    }
    return m_outgoing;
}

std::shared_ptr<WebSocketPrekeyApi> WebSocketManager::prekeyApi() {
    if (!m_prekeyApi) {
        QPointer<WebSocketManager> self(this);
        m_prekeyApi = std::make_shared<WebSocketPrekeyApi>(
            [self](const QString &text) { return self && self->sendRaw(text); },
            [self] { return self && self->isOpen(); }, m_timing.prekeys);
    }
    return m_prekeyApi;
}

std::optional<QString> WebSocketManager::deviceId() {
    return sync().deviceId();
}

std::shared_ptr<MessageRepository> WebSocketManager::repo() const {
    if (!m_repository) notAttached("MessageRepository");
    return m_repository;
}

std::shared_ptr<IncomingSessionCipher> WebSocketManager::cipher() const {
    if (!m_cipher) notAttached("SessionCipher");
    return m_cipher;
}

std::shared_ptr<WebSocketIncomingHandler> WebSocketManager::handler() {
    if (!m_handler) {
        m_handler = std::make_shared<WebSocketIncomingHandler>(repo(), m_services.contacts, m_services.mediaCache,
                                                               m_services.keyManager, cipher(), m_services.keyResolver,
                                                               m_phone, m_services.onLogout);
    }
    return m_handler;
}

IncomingFrameContext WebSocketManager::frameContext() {
    QPointer<WebSocketManager> self(this);
    IncomingFrameContext context;
    context.trackDownload = [self](qint64 characters) {
        if (self) self->traffic().trackDownload(characters);
    };
    context.recordSeq = [self](const QString &roomId, qint64 seq) {
        if (self) self->sync().recordSeq(roomId, seq);
    };
    context.rememberNotified = [self](const QString &messageId) {
        if (self) self->sync().rememberNotified(messageId);
    };
    context.notifyDesktop = [notifier = m_notifier](QString roomId, QString senderPhone, QString text) {
        return notifier->notify(std::move(roomId), std::move(senderPhone), std::move(text));
    };
    context.shouldShowNotification = [gate = m_services.screenState](const QString &roomId) {
        return !gate || gate->shouldShowNotification(roomId);
    };
    return context;
}

BatchBookkeeping WebSocketManager::batchBookkeeping() {
    const auto &ids = sync().notifiedIds();
    return BatchBookkeeping{currentChatRoom, QSet<QString>(ids.cbegin(), ids.cend()), sync().lastSeq()};
}

WebSocketSyncBookkeeping &WebSocketManager::sync() {
    if (!m_sync) {
        QPointer<WebSocketManager> self(this);
        m_sync = std::make_unique<WebSocketSyncBookkeeping>([self] { return self ? self->m_phone : QString(); },
                                                            m_services.preferences, m_timing.notifiedFlushDelay);
    }
    return *m_sync;
}

WebSocketTrafficMeter &WebSocketManager::traffic() {
    if (!m_traffic) {
        m_traffic = std::make_unique<WebSocketTrafficMeter>(
            [events = QPointer<WebSocketEventStreams>(m_events)](const TrafficUpdate &update) {
                if (events) events->publishTraffic(update);
            },
            m_timing.trafficIdle);
    }
    return *m_traffic;
}

} // namespace velorin
