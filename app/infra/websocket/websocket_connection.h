#pragma once

#include "infra/websocket/shell_callbacks.h"
#include "infra/websocket/websocket_incoming_handler.h"
#include "infra/websocket/websocket_sync_bookkeeping.h"

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace velorin {

class ApiAuth;
class AsyncEvent;
class ContactRepository;
class EncryptionKeyManager;
class IncomingSessionCipher;
class MediaCache;
class MessageRepository;
class NewMessageNotifier;
class NotificationGate;
class OwedDeliveries;
class PendingDelivery;
class Preferences;
class PublicKeyResolver;
class StorageHealth;
class WebSocketChannel;
class WebSocketEventStreams;
class WebSocketOutgoingApi;
class WebSocketPrekeyApi;
class WebSocketTrafficMeter;

// One connection to the server, from the connect that starts it to its
// close: the socket, the own phone it was opened for, the challenge the
// server sent on it, and what its frames change and are counted in - the
// incoming handler, the outgoing frames, the sync bookkeeping - with the
// services of the process they reach. The manager builds one at every
// connect and drops it at the close; frames that arrived on it keep it until
// they are handled.
class WebSocketConnection : public IncomingConnection, public std::enable_shared_from_this<WebSocketConnection> {
public:
    // What outlives the connection.
    struct Services {
        std::shared_ptr<ContactRepository> contacts;
        std::shared_ptr<MediaCache> mediaCache;
        std::shared_ptr<EncryptionKeyManager> keyManager;
        std::shared_ptr<PublicKeyResolver> keyResolver;
        std::shared_ptr<NotificationGate> gate;
        LogoutCallback onLogout;
        std::shared_ptr<Preferences> preferences;
        std::shared_ptr<ApiAuth> apiAuth;
        std::shared_ptr<NewMessageNotifier> notifier;
        std::shared_ptr<WebSocketPrekeyApi> prekeys;
        // Counts what crosses the socket for the traffic indicator, which
        // goes on across reconnects.
        std::shared_ptr<WebSocketTrafficMeter> traffic;
        QPointer<WebSocketEventStreams> events;
        // Delivery acknowledgements that find no socket wait here.
        std::shared_ptr<PendingDelivery> pendingDeliveries;
        // Hears of the messages that could not be stored; may be null.
        std::shared_ptr<StorageHealth> storage;
        // Message id to sender of the messages whose store failed and whose
        // delivery is still to be acknowledged; kept across reconnects, as
        // the next connection may be the one that brings them again. May be
        // null: then nothing is owed.
        std::shared_ptr<OwedDeliveries> owedDeliveries;
        std::chrono::milliseconds notifiedFlushDelay = WebSocketSyncBookkeeping::kFlushDelay;
        std::shared_ptr<const Clock> clock = Clock::system();
    };

    // Restores the bookkeeping from the preferences; raises
    // `FileSystemException` when a new device id cannot be saved.
    static std::shared_ptr<WebSocketConnection> open(Services services, QString ownPhone);
    ~WebSocketConnection() override;
    WebSocketConnection(const WebSocketConnection &) = delete;
    WebSocketConnection &operator=(const WebSocketConnection &) = delete;

    // The services the incoming handler stores through; attached later, or
    // again, the handler is built anew. Without both frames of the chat are
    // dropped.
    void attach(std::shared_ptr<MessageRepository> messages, std::shared_ptr<IncomingSessionCipher> cipher);
    void setChannel(std::shared_ptr<WebSocketChannel> channel);
    const std::shared_ptr<WebSocketChannel> &channel() const { return m_channel; }

    // The only writer of frames: false without a socket or when the write
    // fails; a written frame counts as upload traffic.
    bool send(const QString &text);
    // Saves the bookkeeping and closes the socket quietly, at most `limit`
    // long, then for good. Frames that arrived before go on.
    QCoro::Task<void> close(std::chrono::milliseconds limit);
    // The same at once, without waiting.
    void closeNow();

    const QString &ownPhone() const { return m_ownPhone; }
    WebSocketSyncBookkeeping &sync() { return m_sync; }
    const std::shared_ptr<WebSocketOutgoingApi> &outgoing() const { return m_outgoing; }
    // Raise `StateException` "MessageRepository not attached" (or, for the
    // handler, "SessionCipher not attached") without the attached services.
    std::shared_ptr<WebSocketIncomingHandler> handler() const;
    std::shared_ptr<MessageRepository> repository() const;
    WebSocketPrekeyApi &prekeys() const { return *m_services.prekeys; }
    const std::shared_ptr<ApiAuth> &apiAuth() const { return m_services.apiAuth; }
    // None once the streams are gone.
    WebSocketEventStreams *events() const;

    // The "auth-challenge" of this connection (none when it carried none);
    // the registration waits for its arrival or the connection's close.
    void receiveChallenge(std::optional<QString> challenge);
    const std::optional<QString> &challenge() const { return m_challenge; }
    const std::shared_ptr<AsyncEvent> &challengeArrived() const { return m_challengeArrived; }

    void trackDownload(qint64 characters) override;
    void recordSeq(const QString &roomId, qint64 seq) override;
    void holdSeq(const QString &roomId, qint64 seq) override;
    bool storeSucceeded() override;
    void oweDelivery(const QString &messageId, const QString &sender) override;
    void deliveryStored(const QString &messageId, bool acknowledged) override;
    void rememberNotified(const QString &messageId) override;
    BatchBookkeeping batchBookkeeping() const override;
    QCoro::Task<void> notifyDesktop(QString roomId, QString senderPhone, QString text) override;

private:
    WebSocketConnection(Services services, QString ownPhone);
    void endChallengeWait();

    Services m_services;
    QString m_ownPhone;
    WebSocketSyncBookkeeping m_sync;
    std::shared_ptr<WebSocketOutgoingApi> m_outgoing;
    std::shared_ptr<MessageRepository> m_messages;
    std::shared_ptr<WebSocketIncomingHandler> m_handler;
    std::shared_ptr<WebSocketChannel> m_channel;
    std::optional<QString> m_challenge;
    std::shared_ptr<AsyncEvent> m_challengeArrived;
    // A store failed since the server was last asked for what is held.
    bool m_askAgain = false;
};

} // namespace velorin
