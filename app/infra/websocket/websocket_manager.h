#pragma once

#include "core/config/server_endpoint.h"
#include "core/utils/ui_timer.h"
#include "infra/websocket/reconnect_policy.h"
#include "infra/websocket/shell_callbacks.h"
#include "infra/websocket/websocket_prekey_api.h"
#include "models/pending_delivery.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace velorin {

class ApiAuth;
class ContactRepository;
class EncryptionKeyManager;
class IncomingSessionCipher;
class MediaCache;
class MessageRepository;
class NewMessageNotifier;
class NotificationGate;
class OwedDeliveries;
class Preferences;
class PrekeyService;
class PublicKeyResolver;
class StorageHealth;
class SerialFrameQueue;
class WebSocketConnection;
class WebSocketEventStreams;
class WebSocketOutgoingApi;
class WebSocketTrafficMeter;

namespace platform {
class AuthTokenSource;
class DesktopNotifier;
} // namespace platform

// The one realtime connection of the process: opens the socket, registers
// the device with the signed challenge, reconnects with a growing delay,
// hands incoming frames one at a time to the dispatch and offers the
// transport's event streams. Each connect builds a `WebSocketConnection`,
// which holds what that connection's frames reach, and each close drops it.
// Built once by the registry, which attaches the message repository, the
// session cipher and the prekey service later. Its owner may destroy it while
// a wait is pending, so its coroutines check that it is still there after
// every wait; what must finish without it (frames, publication, caching)
// holds what it uses itself.
class WebSocketManager : public QObject {
    Q_OBJECT
public:
    struct Services {
        std::shared_ptr<NotificationGate> screenState;
        std::shared_ptr<ContactRepository> contacts;
        std::shared_ptr<EncryptionKeyManager> keyManager;
        std::shared_ptr<MediaCache> mediaCache;
        NotificationTapCallback onNotificationTap;
        LogoutCallback onLogout;
        std::shared_ptr<Preferences> preferences;
        std::shared_ptr<PublicKeyResolver> keyResolver;
        std::shared_ptr<ApiAuth> apiAuth;
        std::shared_ptr<platform::DesktopNotifier> desktopNotifier;
        std::shared_ptr<platform::AuthTokenSource> authTokenSource;
        ServerEndpoint endpoint = ServerEndpoint::production();
        // Shared with the message transport, which keeps acknowledgements
        // here while no manager can send them.
        std::shared_ptr<PendingDelivery> pendingDeliveries = std::make_shared<PendingDelivery>();
        // Hears of the arriving messages that could not be stored; may be null.
        std::shared_ptr<StorageHealth> storage;
        // Whether the app lock is on, asked at every notification; empty: off.
        std::function<bool()> lockOn;
    };

    static const qint64 kLargestFrameBytes;

    struct Timing {
        std::chrono::milliseconds openLimit{8000};
        std::chrono::milliseconds closeLimit{2000};
        ReconnectPolicy::Delays reconnect{};
        std::chrono::milliseconds frameRelease{15000};
        // From an open to the resend of pending work and the history request.
        std::chrono::milliseconds afterOpenDelay{500};
        std::chrono::milliseconds challengeLimit{4000};
        std::chrono::milliseconds idTokenLimit{5000};
        std::chrono::milliseconds notifiedFlushDelay{500};
        std::chrono::milliseconds trafficIdle{800};
        // Text of the frames waiting to be handled, at most: four of the
        // largest frames the socket takes. A relay that sends faster than
        // that is dropped and reached again; what was not handled is asked
        // for again, since only handled frames move the catch-up marks.
        qint64 backlogLimitBytes = 4 * kLargestFrameBytes;
        // Its own clock stands aside: the manager's serves every part.
        WebSocketPrekeyApi::Timing prekeys{};
        std::shared_ptr<const Clock> clock = Clock::system();
        // The reconnect, the step after an open and the traffic indicator's
        // quiet periods run on these.
        UiTimerSource timers = qtTimerSource();
    };

    explicit WebSocketManager(Services services, QObject *parent = nullptr);
    WebSocketManager(Services services, Timing timing, QObject *parent = nullptr);
    ~WebSocketManager() override;

    void setMessageRepository(std::shared_ptr<MessageRepository> repository);
    void setSessionCipher(std::shared_ptr<IncomingSessionCipher> cipher);
    // May stay unset. Publishes after every open, and tops up when the
    // server counts few one-time prekeys left.
    void setPrekeyService(std::shared_ptr<PrekeyService> prekeyService);

    // Completes when the connection is open and registered, or when the
    // attempt failed and a reconnect is planned. Raises only when the stored
    // bookkeeping cannot be restored. Does nothing while a socket exists or
    // another connect runs.
    QCoro::Task<void> connect(QString phone, QString name, std::optional<QString> profilePhotoUrl,
                              std::optional<QString> pushToken, QStringList contacts = {});
    // Connects as the stored user when the device is linked and idle.
    QCoro::Task<void> connectStoredUserIfAvailable(QStringList contacts = {});
    // The logout of the transport: closes the connection and forgets the
    // user, so nothing reconnects and no contact of this account is sent again.
    QCoro::Task<void> disconnect();
    // Ends the manager for good.
    void dispose();

    // The frames of the connection of the moment; without one, frames that
    // report nothing (a delivery acknowledgement is kept for the flush).
    std::shared_ptr<WebSocketOutgoingApi> outgoing();
    std::shared_ptr<WebSocketPrekeyApi> prekeyApi() const { return m_prekeyApi; }
    WebSocketEventStreams *events() const { return m_events; }
    // None before the first connect restored the bookkeeping.
    std::optional<QString> deviceId() const { return m_deviceId; }
    const QString &ownPhone() const { return m_phone; }
    bool isOpen() const;
    bool isConnecting() const { return m_connecting; }

    QCoro::Task<void> retryPendingNow();
    void flushPendingDeliveries();
    const std::shared_ptr<PendingDelivery> &pendingDeliveries() const { return m_services.pendingDeliveries; }

    void forgetContact(const QString &id);
    const QStringList &contactSet() const { return m_contacts; }

    void resyncContacts(const QStringList &ids);
    // The chats stored on this device, whenever they change: those the
    // server has not been told of yet are registered again, followed by a
    // presence request, as a start with them stored does. Nothing is sent
    // when none is new.
    void announceContacts(const QStringList &ids);
    QCoro::Task<void> updateFcmToken(QString token);

private:
    QCoro::Task<void> handleOpen(std::shared_ptr<WebSocketConnection> connection, quint64 session);
    QCoro::Task<void> registerAgainAndAskPresence();
    void handleDisconnect(const std::shared_ptr<WebSocketConnection> &connection);
    void scheduleReconnect();
    QCoro::Task<void> reconnect();
    void afterOpen();
    void enqueueFrame(std::shared_ptr<WebSocketConnection> connection, QString text);
    void enqueueBinaryFrame();

    QCoro::Task<void> sendRegister(std::optional<QString> publicKey);
    nlohmann::ordered_json buildRegisterFrame(const std::optional<QString> &publicKey,
                                              WebSocketConnection &connection);

    // A connection for the stored phone; raises when its bookkeeping cannot
    // be restored.
    std::shared_ptr<WebSocketConnection> openConnection() const;
    void addContacts(const QStringList &ids);

    Services m_services;
    Timing m_timing;
    std::shared_ptr<MessageRepository> m_repository;
    std::shared_ptr<IncomingSessionCipher> m_cipher;
    std::shared_ptr<PrekeyService> m_prekeyService;

    // Present from the moment a connect creates the socket until it closes.
    std::shared_ptr<WebSocketConnection> m_connection;
    std::optional<QString> m_deviceId;
    bool m_connecting = false;
    bool m_disposed = false;
    // Counts logouts: work of a connect begun before one stops at its next step.
    quint64 m_session = 0;
    ReconnectPolicy m_reconnectPolicy;
    std::unique_ptr<UiTimer> m_reconnectTimer;
    std::unique_ptr<UiTimer> m_afterOpenTimer;

    QString m_phone;
    QString m_name;
    std::optional<QString> m_photoUrl;
    std::optional<QString> m_pushToken;
    QStringList m_contacts;
    QSet<QString> m_contactIds;

    WebSocketEventStreams *m_events;
    std::unique_ptr<SerialFrameQueue> m_queue;
    // Bytes of text queued and not yet handled; shared with the queued steps,
    // which may outlive the manager.
    std::shared_ptr<qint64> m_backlogBytes = std::make_shared<qint64>(0);
    std::shared_ptr<NewMessageNotifier> m_notifier;
    // Delivery acknowledgements owed for messages whose store failed, kept
    // across the connections (message id to sender).
    std::shared_ptr<OwedDeliveries> m_owedDeliveries;
    std::shared_ptr<WebSocketTrafficMeter> m_traffic;
    std::shared_ptr<WebSocketPrekeyApi> m_prekeyApi;
};

} // namespace velorin
