/*
 * Keeps one account's socket alive from connect to logout, allowing one connection at a time. A
 * connect builds a WebSocketConnection, opens its channel, waits for the own public key and
 * registers; a drop closes that connection and starts a timer that calls connect again. Text
 * frames from the socket pass through a serial queue to the dispatcher. Coroutines can be
 * overtaken while they wait, so after a wait they check a QPointer to the manager and, where it
 * matters, the session number or the identity of m_connection. Contacts, push token, notifier,
 * prekey requests and owed deliveries live here, so they carry over from one connection to the
 * next.
 */
#include "infra/websocket/websocket_manager.h"

#include "core/config/api_auth.h"
#include "core/crypto/encryption_key_manager.h"
#include "core/crypto/identity_unavailable_exception.h"
#include "core/crypto/incoming_session_cipher.h"
#include "core/crypto/public_key_resolver.h"
#include "core/phone_utils.h"
#include "core/utils/async.h"
#include "core/utils/async_event.h"
#include "core/utils/failure_description.h"
#include "core/utils/log.h"
#include "core/utils/preferences.h"
#include "core/utils/state_exception.h"
#include "core/utils/websocket_channel.h"
#include "data/local/media_cache.h"
#include "data/services/prekey_service.h"
#include "infra/websocket/message_repository.h"
#include "infra/websocket/new_message_notifier.h"
#include "infra/websocket/notification_gate.h"
#include "infra/websocket/owed_deliveries.h"
#include "infra/websocket/serial_frame_queue.h"
#include "infra/websocket/websocket_connection.h"
#include "infra/websocket/websocket_event_streams.h"
#include "infra/websocket/websocket_frame_dispatcher.h"
#include "infra/websocket/websocket_outgoing_api.h"
#include "infra/websocket/websocket_registration.h"
#include "infra/websocket/websocket_traffic_meter.h"
#include "models/pending_delivery.h"

#include <QPointer>
#include <nlohmann/json.hpp>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin WS]";

// Failures that retrying cannot cure: the keyring does not answer or has lost
// the keys.
bool waitsForTheUser(const std::exception_ptr &failure) {
    // An exception_ptr gives up its type only when rethrown, hence the throw and catch. The
    // pointer must not be null; both callers test it first.
    try {
        std::rethrow_exception(failure);
    } catch (const IdentityUnavailableException &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

const qint64 WebSocketManager::kLargestFrameBytes = WebSocketChannel::kMaxIncomingBytes;

WebSocketManager::WebSocketManager(Services services, QObject *parent)
    : WebSocketManager(std::move(services), Timing{}, parent) {}

WebSocketManager::WebSocketManager(Services services, Timing timing, QObject *parent)
    : QObject(parent),
      m_services(std::move(services)),
      m_timing(timing),
      m_reconnectPolicy(timing.reconnect),
      m_reconnectTimer(timing.timers([this] {
          // Tested when the timer fires, not when it starts: in between, a logout may have cleared
          // the phone or another connect may have begun.
          if (!m_phone.isEmpty() && !m_connection && !m_connecting && !m_disposed) detach(reconnect(), kTag);
      })),
      m_afterOpenTimer(timing.timers([this] { afterOpen(); })),
      m_events(new WebSocketEventStreams(this)),
      m_queue(std::make_unique<SerialFrameQueue>(timing.frameRelease)),
      m_notifier(std::make_shared<NewMessageNotifier>(m_services.contacts, m_services.desktopNotifier,
                                                      m_services.onNotificationTap, timing.clock,
                                                      m_services.lockOn)),
      m_owedDeliveries(std::make_shared<OwedDeliveries>()),
      m_traffic(std::make_shared<WebSocketTrafficMeter>(
          [events = QPointer<WebSocketEventStreams>(m_events)](const TrafficUpdate &update) {
              // The meter is shared with the connections and may outlive the streams, so an update
              // that comes too late is dropped here.
              if (events) events->publishTraffic(update);
          },
          timing.trafficIdle, timing.timers)) {
    // The prekey requests outlive every connection and write on the one of
    // the moment.
    QPointer<WebSocketManager> self(this);
    auto prekeyTiming = m_timing.prekeys;
    prekeyTiming.clock = m_timing.clock;
    // Both callbacks look up m_connection at the moment of the call, so a request made after a
    // reconnect goes out on the new connection. With no connection, or with the manager gone,
    // sending answers false.
    m_prekeyApi = std::make_shared<WebSocketPrekeyApi>(
        [self](const QString &text) { return self && self->m_connection && self->m_connection->send(text); },
        [self] { return self && self->isOpen(); }, prekeyTiming);
    // A top-up holds the service, as the publication of an open does: it
    // may run on after everyone else let the service go.
    QObject::connect(m_prekeyApi.get(), &WebSocketPrekeyApi::prekeyCounts, this, [this](qint64 remaining) {
        // The local copy shares ownership, so replacing the service through setPrekeyService does
        // not end a top-up that is under way.
        if (auto prekeys = m_prekeyService; prekeys && !m_disposed)
            detachHolding(prekeys, prekeys->onCountReported(remaining), kTag);
    });
}

WebSocketManager::~WebSocketManager() {
    dispose();
}

void WebSocketManager::setMessageRepository(std::shared_ptr<MessageRepository> repository) {
    m_repository = std::move(repository);
    // The repository and the cipher are set separately and in either order. Each setter hands over
    // the current pair, so a live connection may first get one of them as null and the full pair
    // with the second call.
    if (m_connection) m_connection->attach(m_repository, m_cipher);
}

void WebSocketManager::setSessionCipher(std::shared_ptr<IncomingSessionCipher> cipher) {
    m_cipher = std::move(cipher);
    if (m_connection) m_connection->attach(m_repository, m_cipher);
}

void WebSocketManager::setPrekeyService(std::shared_ptr<PrekeyService> prekeyService) {
    m_prekeyService = std::move(prekeyService);
}

// The notifier, prekey requests, traffic meter, event streams and owed deliveries passed here are
// the manager's own shared objects. A new connection therefore continues with what the previous
// one left in them, such as an acknowledgement still owed.
std::shared_ptr<WebSocketConnection> WebSocketManager::openConnection() const {
    WebSocketConnection::Services services;
    services.contacts = m_services.contacts;
    services.mediaCache = m_services.mediaCache;
    services.keyManager = m_services.keyManager;
    services.keyResolver = m_services.keyResolver;
    services.gate = m_services.screenState;
    services.onLogout = m_services.onLogout;
    services.preferences = m_services.preferences;
    services.apiAuth = m_services.apiAuth;
    services.notifier = m_notifier;
    services.prekeys = m_prekeyApi;
    services.traffic = m_traffic;
    services.events = m_events;
    services.pendingDeliveries = m_services.pendingDeliveries;
    services.storage = m_services.storage;
    services.owedDeliveries = m_owedDeliveries;
    services.notifiedFlushDelay = m_timing.notifiedFlushDelay;
    services.clock = m_timing.clock;
    return WebSocketConnection::open(std::move(services), m_phone);
}

// --- connecting ----------------------------------------------------------

QCoro::Task<void> WebSocketManager::connect(QString phone, QString name, std::optional<QString> profilePhotoUrl,
                                            std::optional<QString> pushToken, QStringList contacts) {
    // A second call while one is under way, or after dispose, returns without an error and without
    // storing its arguments. m_connecting is set before the first wait, so two calls cannot both
    // pass.
    if (m_connection || m_connecting || m_disposed) co_return;
    m_connecting = true;
    QPointer<WebSocketManager> self(this);
    // disconnect and dispose raise m_session. A connect that resumes under another number belongs
    // to an ended login and must leave the members alone, which by then may serve a newer connect.
    const quint64 session = m_session;

    m_phone = std::move(phone);
    m_name = std::move(name);
    m_photoUrl = std::move(profilePhotoUrl);
    // A missing or empty token leaves the earlier one in place, so a connect without a token does
    // not unregister push.
    if (pushToken && !pushToken->isEmpty()) m_pushToken = std::move(pushToken);
    std::shared_ptr<WebSocketConnection> connection;
    try {
        connection = openConnection();
    } catch (...) {
        // Left set, the flag would make every later connect return at its first line.
        m_connecting = false;
        throw;
    }
    // Kept outside the connection because outgoing() needs the device id while there is none.
    m_deviceId = connection->sync().deviceId();
    connection->attach(m_repository, m_cipher);
    addContacts(contacts);

    auto apiAuth = m_services.apiAuth;
    if (apiAuth) {
        auto reading = apiAuth->readStoredDeviceToken();
        auto token = co_await std::move(reading);
        if (!self || m_session != session) co_return;
        apiAuth->setDeviceToken(std::move(token));
    }

    // The channel and m_connection are set and the signals connected before the open starts. An
    // end during the open then finds its connection current in handleDisconnect, and frames that
    // arrive right after the open, the auth challenge among them, have a receiver.
    auto channel = WebSocketChannel::create();
    connection->setChannel(channel);
    m_connection = connection;
    // The socket's signals reach the connection only while it exists; the
    // frames it delivered hold it until they are handled.
    const std::weak_ptr<WebSocketConnection> weak = connection;
    QObject::connect(channel.get(), &WebSocketChannel::textReceived, this, [this, weak](const QString &text) {
        if (auto receiver = weak.lock()) enqueueFrame(std::move(receiver), text);
    });
    QObject::connect(channel.get(), &WebSocketChannel::binaryReceived, this,
                     [this](const QByteArray &) { enqueueBinaryFrame(); });
    QObject::connect(channel.get(), &WebSocketChannel::ended, this, [this, weak] {
        if (auto ended = weak.lock()) handleDisconnect(ended);
    });

    std::exception_ptr failure;
    try {
        const QUrl url = m_services.endpoint.webSocketUrl();
        auto opening = channel->open(url, m_timing.openLimit);
        co_await std::move(opening);
        if (!self) co_return;
        auto opened = handleOpen(connection, session);
        co_await std::move(opened);
    } catch (...) {
        failure = std::current_exception();
        if (self) logTagged(kTag) << "Connection failed:" << describeFailure(failure);
    }
    // When `ended` came first, handleDisconnect has already released this connection and planned
    // the retry. Going on would let the code below reset a connection that is not this one.
    if (!failure || !self || m_connection != connection) co_return;
    if (!waitsForTheUser(failure)) {
        handleDisconnect(connection);
        co_return;
    }
    // Closed without a reconnect: the next connect, which the user's act
    // (a restart, a new link) brings, tries again.
    logTagged(kTag) << "Not reconnecting until the user acts.";
    // Released before the close starts, so the `ended` signal of that close no longer matches
    // m_connection and plans no reconnect.
    m_connection.reset();
    m_connecting = false;
    m_events->publishConnectionState(false);
    detachHolding(connection, connection->close(m_timing.closeLimit), kTag);
}

QCoro::Task<void> WebSocketManager::connectStoredUserIfAvailable(QStringList contacts) {
    if (m_connection || m_connecting || m_disposed) co_return;
    // Contacts are kept even when no stored user is found; a later connect registers them. When
    // one is found, m_contacts is passed on and connect's own addContacts finds nothing new in it.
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

// Runs once the socket is open. Until m_connecting is cleared below, isOpen stays false, so nobody
// treats the connection as usable before the own public key is known.
QCoro::Task<void> WebSocketManager::handleOpen(std::shared_ptr<WebSocketConnection> connection, quint64 session) {
    QPointer<WebSocketManager> self(this);
    auto keyManager = m_services.keyManager;
    auto reading = keyManager->getMyPublicKey();
    const QString publicKey = co_await std::move(reading);
    // A drop or a logout while the key was read ended this connection.
    if (!self || m_connection != connection || m_session != session) co_return;

    if (publicKey.isEmpty()) {
        logTagged(kTag) << "No public key yet -- deferring registration.";
        // The order matters: with m_connection already empty, the `ended` signal of this close is
        // ignored, while m_connecting, still set, keeps another connect out.
        // handleDisconnect(nullptr) then skips the identity check and plans the retry. After a
        // logout during the close the session differs and no retry is planned.
        m_connection.reset();
        auto closing = connection->close(m_timing.closeLimit);
        co_await std::move(closing);
        if (!self || m_session != session) co_return;
        handleDisconnect(nullptr);
        co_return;
    }

    const QString ownDigits = cleanPhoneOrRoomId(m_phone);
    if (auto resolver = m_services.keyResolver) detachHolding(resolver, resolver->cacheKey(ownDigits, publicKey), kTag);
    m_connecting = false;
    // Reset only here, after the key check, so a socket that opens but cannot register yet does
    // not start the reconnect delays over.
    m_reconnectPolicy.reset();
    m_events->publishConnectionState(true);
    // Must come before the registration, whose frame carries the sync floor and the last sequence
    // numbers read from the same object.
    if (connection->sync().startFreshIfEmpty()) logTagged(kTag) << "Fresh start detected, setting sync floor to NOW.";

    auto registering = sendRegister(publicKey);
    co_await std::move(registering);
    if (!self || m_connection != connection) co_return;

    m_prekeyApi->invalidateDeviceCache();
    // Publication and caching run on after this connection, and after the
    // services' other holders, are gone.
    if (auto prekeys = m_prekeyService) detachHolding(prekeys, prekeys->ensurePublished(), kTag);
    // Placed after the registration because building its frame may replace m_photoUrl with the
    // stored photo.
    if (auto cache = m_services.mediaCache; cache && m_photoUrl && !m_photoUrl->isEmpty())
        detachHolding(cache, cache->cacheProfilePhoto(m_phone, *m_photoUrl), kTag);
    m_afterOpenTimer->start(m_timing.afterOpenDelay, false);
}

void WebSocketManager::afterOpen() {
    const auto repository = m_repository;
    if (!repository) {
        logTagged(kTag) << "Pending work not resent after the open: MessageRepository not attached";
        return;
    }
    // Pending work goes to the repository whether or not a connection remains; the sync and status
    // requests below need one, since it may have dropped during the delay.
    detachHolding(repository, repository->resendPendingMessages(), kTag);
    detachHolding(repository, repository->resendPendingActions(), kTag);
    const auto connection = m_connection;
    if (!connection) return;
    const auto &api = connection->outgoing();
    api->requestSync(connection->sync().lastSeq(), connection->sync().syncFloor());
    api->requestAllStatuses(m_services.preferences->getBool(QStringLiteral("status_sharing_enabled")).value_or(true));
}

void WebSocketManager::handleDisconnect(const std::shared_ptr<WebSocketConnection> &connection) {
    // A late signal from a connection already replaced ends here and cannot take down its
    // successor. Null means the caller has released the connection itself.
    if (connection && m_connection != connection) return;
    // Emptied before the close, so the `ended` signal it causes does not match and the reconnect
    // is planned once.
    auto old = std::exchange(m_connection, nullptr);
    m_connecting = false;
    m_events->publishConnectionState(false);
    if (old) detachHolding(old, old->close(m_timing.closeLimit), kTag);
    if (!m_phone.isEmpty() && !m_disposed) scheduleReconnect();
}

void WebSocketManager::scheduleReconnect() {
    // Stopping first leaves a single attempt pending, however many drops are reported.
    m_reconnectTimer->stop();
    const auto delay = m_reconnectPolicy.nextDelay();
    logTagged(kTag) << QStringLiteral("Reconnecting in %1 ms.").arg(delay.count());
    m_reconnectTimer->start(delay, false);
}

QCoro::Task<void> WebSocketManager::reconnect() {
    QPointer<WebSocketManager> self(this);
    std::exception_ptr failure;
    try {
        // The known contacts are still in m_contacts, so the list is empty: adding nothing keeps
        // them all for the registration.
        const QStringList noContacts;
        auto connecting = connect(m_phone, m_name, m_photoUrl, m_pushToken, noContacts);
        co_await std::move(connecting);
    } catch (...) {
        // connect handles a failed open or registration itself. What arrives here failed earlier,
        // for example while the connection object was being built.
        failure = std::current_exception();
    }
    // A reconnect that could not even start is retried like any failed one,
    // unless only the user can remove its cause.
    if (failure && self) {
        logTagged(kTag) << "Reconnect failed:" << describeFailure(failure);
        if (waitsForTheUser(failure)) {
            logTagged(kTag) << "Not reconnecting until the user acts.";
            co_return;
        }
        if (!m_phone.isEmpty() && !m_connection && !m_connecting && !m_disposed) scheduleReconnect();
    }
}

QCoro::Task<void> WebSocketManager::disconnect() {
    QPointer<WebSocketManager> self(this);
    // Raised before the wait below, so a connect or handleOpen suspended at that moment stops when
    // it resumes.
    ++m_session;
    m_reconnectTimer->stop();
    m_afterOpenTimer->stop();
    if (auto connection = m_connection) {
        auto closing = connection->close(m_timing.closeLimit);
        co_await std::move(closing);
        if (!self) co_return;
    }
    m_connection.reset();
    m_connecting = false;
    // The empty phone is what ends reconnecting: handleDisconnect tests it before planning an
    // attempt, and the timer's callback tests it again. An attempt planned while the close was
    // awaited therefore comes to nothing.
    m_phone.clear();
    // The next account signed in to this process must not send these.
    m_contacts.clear();
    // List and set must be cleared together: an id left in the set would be skipped by addContacts
    // and never registered for the next account.
    m_contactIds.clear();
    m_events->publishConnectionState(false);
}

// May be called more than once; the destructor calls it again. It cannot wait, so the connection
// is closed with closeNow instead of the awaited close. The flag and the session are changed
// first, so that anything the following steps set off already finds the manager disposed.
void WebSocketManager::dispose() {
    if (m_disposed) return;
    m_disposed = true;
    ++m_session;
    m_prekeyApi->dispose();
    m_traffic->dispose();
    m_reconnectTimer->stop();
    m_afterOpenTimer->stop();
    if (auto connection = std::exchange(m_connection, nullptr)) connection->closeNow();
    // Frames still waiting for their turn end here, with what they hold.
    m_queue->close();
    m_connecting = false;
    m_events->close();
}

bool WebSocketManager::isOpen() const {
    // m_connection is set before the socket has opened, so its presence alone does not mean open.
    return m_connection && !m_connecting;
}

// --- registration: after every open and again when the contacts or the
// push token change --------------------------------------------------------

// The registration belongs to the connection it started on: it goes out on
// that one only.
QCoro::Task<void> WebSocketManager::sendRegister(std::optional<QString> publicKey) {
    QPointer<WebSocketManager> self(this);
    const auto connection = m_connection;
    if (!connection) co_return;
    const auto signal = connection->challengeArrived();
    // On a repeated registration the challenge is usually there already and nothing is waited for.
    // Otherwise the wait is limited, and on timeout the frame goes out without a signature.
    if (!signal->isSet()) {
        auto arrived = co_await signal->wait(m_timing.challengeLimit);
        // A dispose or a drop closed the connection while it waited.
        if (!self || m_connection != connection) co_return;
        if (!arrived) logTagged(kTag) << "No auth challenge arrived -- registering unsigned.";
    }

    // Built after the wait, so contacts and a push token that arrived during it are included.
    // Signature and ID token are added to the finished frame, each only when it could be obtained.
    auto frame = buildRegisterFrame(publicKey, *connection);
    if (const auto challenge = connection->challenge()) {
        auto signing = WebSocketRegistration::signChallenge(*challenge, m_services.keyManager);
        auto signature = co_await std::move(signing);
        if (!self) co_return;
        if (signature) frame["authSignature"] = signature->toStdString();
    }
    auto requesting = ApiAuth::fetchIdToken(m_services.authTokenSource, m_timing.idTokenLimit,
                                            QStringLiteral("[Velorin WS] Could not get a Firebase ID token:"));
    auto token = co_await std::move(requesting);
    if (!self) co_return;
    if (token) frame["authToken"] = token->toStdString();
    // Sent on the connection held since the start, not on m_connection, because the signature
    // answers that connection's challenge.
    connection->send(QString::fromStdString(frame.dump()));
}

nlohmann::ordered_json WebSocketManager::buildRegisterFrame(const std::optional<QString> &publicKey,
                                                           WebSocketConnection &connection) {
    const auto &preferences = *m_services.preferences;
    // Stored values win over those given to connect and are written back to the members, so the
    // next reconnect uses them too. An empty stored value changes nothing.
    if (auto name = preferences.getString(QStringLiteral("name")); name && !name->isEmpty()) m_name = *name;
    if (auto photo = preferences.getString(QStringLiteral("profilePhoto")); photo && !photo->isEmpty())
        m_photoUrl = *photo;

    RegisterFields fields;
    fields.phone = m_phone;
    fields.name = m_name;
    fields.publicKey = publicKey;
    auto &sync = connection.sync();
    fields.deviceId = sync.deviceId().value_or(QString());
    fields.profilePhotoUrl = m_photoUrl;
    fields.fcmToken = m_pushToken;
    fields.contacts = m_contacts;
    fields.lastSeq = sync.lastSeq();
    fields.lastMessageTimestamp = sync.syncFloor();
    // The preference says "share", the field says "hide": unset counts as sharing, true, so the
    // field becomes false.
    fields.hideStatus = !preferences.getBool(QStringLiteral("status_sharing_enabled")).value_or(true);
    return WebSocketRegistration::buildFrame(fields);
}

void WebSocketManager::resyncContacts(const QStringList &ids) {
    // An empty list is allowed and simply registers again, which updateFcmToken relies on.
    addContacts(ids);
    if (m_connection) detach(sendRegister(std::nullopt), kTag);
}

void WebSocketManager::announceContacts(const QStringList &ids) {
    QStringList fresh;
    // Tens of thousands of chats are announced at once at start.
    QSet<QString> seen;
    for (const auto &id : ids) {
        const QString cleaned = cleanPhoneOrRoomId(id);
        // m_contactIds catches what earlier calls added, `seen` the repeats within this one. Two
        // ids that clean to the same text are announced once, without searching the growing list
        // for each id.
        if (cleaned.isEmpty() || m_contactIds.contains(cleaned) || seen.contains(cleaned)) continue;
        seen.insert(cleaned);
        fresh.append(cleaned);
    }
    if (fresh.isEmpty()) return;
    addContacts(fresh);
    // Without a connection the registration of the next open carries them.
    if (m_connection) detach(registerAgainAndAskPresence(), kTag);
}

QCoro::Task<void> WebSocketManager::registerAgainAndAskPresence() {
    QPointer<WebSocketManager> self(this);
    const auto connection = m_connection;
    // Presence is asked for only after the registration with the new contacts has gone out, and
    // only if the same connection is still current.
    auto registering = sendRegister(std::nullopt);
    co_await std::move(registering);
    if (!self || !connection || m_connection != connection) co_return;
    connection->outgoing()->requestAllStatuses(
        m_services.preferences->getBool(QStringLiteral("status_sharing_enabled")).value_or(true));
}

QCoro::Task<void> WebSocketManager::updateFcmToken(QString token) {
    // An unset m_pushToken differs from any string, so the first token counts as a change. While
    // not open, the token is only stored and goes out with the next registration.
    const bool changed = m_pushToken != token;
    m_pushToken = token;
    if (changed && isOpen()) {
        logTagged(kTag) << "FCM token changed, re-registering...";
        resyncContacts({});
    }
    co_return;
}

// --- frames --------------------------------------------------------------

void WebSocketManager::enqueueFrame(std::shared_ptr<WebSocketConnection> connection, QString text) {
    // Refused here rather than in turn: a flood of them would fill the
    // backlog while the first waits, and cost the connection.
    if (WebSocketFrameDispatcher::isLongerThanItsTypeTakes(text)) {
        logTagged(kTag) << "A frame longer than its type takes was dropped.";
        return;
    }
    // QString holds two bytes per QChar, so a text of 1,000 characters counts as 2,000 bytes. A
    // frame that brings the backlog exactly to the limit is still accepted.
    const qint64 bytes = text.size() * qint64(sizeof(QChar));
    if (*m_backlogBytes + bytes > m_timing.backlogLimitBytes) {
        logTagged(kTag) << "Frames arrive faster than they can be handled; connecting again.";
        handleDisconnect(connection);
        return;
    }
    *m_backlogBytes += bytes;
    // The bytes are given back when the frame's turn comes, before it is handled, so the counter
    // covers waiting frames only. It is captured as a shared pointer and the connection is held
    // too, so a queued frame does not depend on the manager's members.
    m_queue->enqueue([connection = std::move(connection), text = std::move(text), backlog = m_backlogBytes, bytes] {
        *backlog -= bytes;
        return WebSocketFrameDispatcher::onData(connection, text);
    });
}

void WebSocketManager::enqueueBinaryFrame() {
    // The lambda is a coroutine, so the exception is kept in its task and reaches whoever awaits
    // it in the queue, not the socket's signal handler.
    m_queue->enqueue([]() -> QCoro::Task<void> {
        throw StateException(QStringLiteral("a binary frame arrived; only text frames are read"));
    });
}

// --- flushes and contacts ------------------------------------------------

std::shared_ptr<WebSocketOutgoingApi> WebSocketManager::outgoing() {
    if (m_connection) return m_connection->outgoing();
    // Callers get a usable object even without a connection: its send refuses every text, and it
    // holds the last known device id by value along with the shared store of pending deliveries.
    return std::make_shared<WebSocketOutgoingApi>([](const QString &) { return false; }, m_phone,
                                                  [id = m_deviceId] { return id; }, m_services.pendingDeliveries);
}

QCoro::Task<void> WebSocketManager::retryPendingNow() {
    const auto repository = m_repository;
    // Resends messages only; pending actions wait for afterOpen. The local copy keeps the
    // repository alive through the wait.
    if (!isOpen() || !repository) co_return;
    auto resending = repository->resendPendingMessages();
    co_await std::move(resending);
}

void WebSocketManager::flushPendingDeliveries() {
    const auto pending = m_services.pendingDeliveries;
    if (!pending->isNotEmpty()) return;
    // Works without a connection as well: the api then has a refusing send but holds the same
    // pending store that the confirmations are taken from.
    auto api = outgoing();
    for (const auto &[to, messageId] : pending->consumeAll()) api->sendDeliveryConfirmation(messageId, to);
}

void WebSocketManager::forgetContact(const QString &id) {
    const QString cleaned = cleanPhoneOrRoomId(id);
    // The set answers quickly whether the id was known; only then is the list searched. The
    // sessions are dropped either way. No registration is sent here, so the contact is missing
    // from the next one.
    if (m_contactIds.remove(cleaned)) m_contacts.removeAll(cleaned);
    if (auto cipher = m_cipher) detachHolding(cipher, cipher->forgetSessionsWith(cleaned), kTag);
}

// m_contacts keeps the order for the register frame and m_contactIds makes the lookup quick. Both
// must hold the same cleaned ids, so change them together.
void WebSocketManager::addContacts(const QStringList &ids) {
    for (const auto &id : ids) {
        const QString cleaned = cleanPhoneOrRoomId(id);
        if (m_contactIds.contains(cleaned)) continue;
        m_contactIds.insert(cleaned);
        m_contacts.append(cleaned);
    }
}

} // namespace velorin
