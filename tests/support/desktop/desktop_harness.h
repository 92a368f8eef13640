#pragma once

#include "core/crypto/ec_key_pair.h"
#include "data/local/storage_health.h"
#include "infra/websocket/websocket_manager.h"
#include "support/fakes/fake_contact_repository.h"
#include "support/fakes/fake_incoming_session_cipher.h"
#include "support/fakes/fake_media_cache.h"
#include "support/fakes/fake_message_repository.h"
#include "support/fakes/fake_notification_gate.h"
#include "support/fakes/fake_platform.h"
#include "support/fakes/fake_secure_storage.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace velorin {
class ApiAuth;
class DefaultContactRepository;
class DefaultMessageRepository;
class DiskMediaCache;
class MediaCachingService;
class EncryptionKeyManager;
class GroupMembersCache;
class Preferences;
class SyncWorker;
class WebSocketMessageTransport;
class WebSocketPublicKeyResolver;
struct MessageMediaRefs;
} // namespace velorin

namespace velorin::test {

class RelayServer;
class RelayThread;
class SessionDevice;
class SwitchableContactRepository;

// This desktop as the tests drive it: a connection manager pointed at the
// relay, with the real identity keys, key resolver, REST token and
// bookkeeping over fakes of the platform, and recording fakes of the
// repositories and the screen state. Timings are short.
class DesktopHarness {
    // What the desktop started without waiting holds its session stack: it
    // is let end before the test goes on, so no case's work runs on into
    // the next one, nor stays waiting for good. Declared first: it waits
    // once every other part of the desktop has let go.
    struct StartedWorkEnd {
        ~StartedWorkEnd();
        std::weak_ptr<const void> sessions;
    };
    StartedWorkEnd m_startedWorkEnd;

public:
    // `preferencesPath`: the preferences file (a restart reuses it).
    DesktopHarness(RelayServer &relay, QString preferencesPath,
                   WebSocketManager::Timing timing = shortTiming());
    // Talks to `endpoint` in place of the relay.
    DesktopHarness(RelayServer &relay, QString preferencesPath, WebSocketManager::Timing timing,
                   ServerEndpoint endpoint);
    ~DesktopHarness();

    static WebSocketManager::Timing shortTiming();

    // Stores an identity as a completed device link would.
    void linkIdentity(const EcKeyPair &identity);
    // The preferences of a linked device: phone, name and the like.
    void storeSignedInUser(const QString &phone, const QString &name);
    // Which message and contact repositories the manager reaches.
    enum class Repositories {
        // `messages` and `contacts`: fakes that record what they are told.
        Recording,
        // `messageRepository` and `contactRepository`: the real ones over the
        // session database, with the real message transport, the group
        // members from the preferences, the retry worker as scheduler (not
        // started) and `cachedMedia` recording what is to be cached.
        Real,
    };

    // Gives the desktop the real session stack over a database in `workDir`:
    // the session cipher and prekey service over the manager's prekey
    // requests, as the registry wires them, and the repositories chosen.
    // Call before connecting.
    void enableSessions(const QString &workDir, const QString &phone, const EcKeyPair &identity,
                        Repositories repositories = Repositories::Recording);
    // With `Repositories::Real`: the media of stored messages go into a
    // real cache under `supportDir` ("media_cache"), downloaded and opened
    // by the real caching service. Call before `enableSessions`.
    void useDiskMediaCache(const QString &supportDir);
    SessionDevice *sessions() { return m_sessions.get(); }
    // Waits until the relay holds prekeys of this device under `phone`:
    // only then can other devices seal for it.
    bool waitForPublishedPrekeys(const QString &phone);
    // Connects and waits until the device is registered with the relay.
    bool connectAndRegister(const QString &phone, const QString &name = QStringLiteral("Desk"),
                            const QStringList &contacts = {});
    // As above when the relay runs on `relayThread` (the harness was given
    // the relay that runs there): its records are read on that thread.
    bool connectAndRegister(RelayThread &relayThread, const QString &phone);

    WebSocketManager &manager() { return *m_manager; }
    // Sends a frame of its own over the open connection and waits until the
    // relay has it: every frame the desktop sent before has arrived by then.
    bool flushToRelay();

    std::shared_ptr<FakeSecureStorage> secureStorage = std::make_shared<FakeSecureStorage>();
    // What the manager tells of messages that could not be stored.
    std::shared_ptr<StorageHealth> storageHealth = std::make_shared<StorageHealth>();
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<WebSocketPublicKeyResolver> keyResolver;
    std::shared_ptr<EncryptionKeyManager> keyManager;
    std::shared_ptr<FakeAuthTokenSource> authTokens = std::make_shared<FakeAuthTokenSource>();
    std::shared_ptr<ApiAuth> apiAuth;
    std::shared_ptr<FakeDesktopNotifier> notifier = std::make_shared<FakeDesktopNotifier>();
    std::shared_ptr<FakeNotificationGate> screenState = std::make_shared<FakeNotificationGate>();
    std::shared_ptr<FakeContactRepository> contacts = std::make_shared<FakeContactRepository>();
    std::shared_ptr<FakeMediaCache> mediaCache = std::make_shared<FakeMediaCache>();
    std::shared_ptr<FakeMessageRepository> messages = std::make_shared<FakeMessageRepository>();
    std::shared_ptr<FakeIncomingSessionCipher> cipher = std::make_shared<FakeIncomingSessionCipher>();

    // Set by `enableSessions` with `Repositories::Real`.
    std::shared_ptr<DefaultMessageRepository> messageRepository;
    std::shared_ptr<DefaultContactRepository> contactRepository;
    std::shared_ptr<WebSocketMessageTransport> messageTransport;
    std::shared_ptr<GroupMembersCache> groupMembers;
    std::shared_ptr<SyncWorker> syncWorker;
    QList<MessageMediaRefs> cachedMedia;
    // Set by `useDiskMediaCache`.
    std::shared_ptr<DiskMediaCache> diskMediaCache;
    std::shared_ptr<MediaCachingService> mediaCaching;

    QStringList tappedRooms;
    int logoutCount = 0;

private:
    void attachRealRepositories();
    // Connects and waits until `registrations` (the relay's count of
    // "register" frames) passes what it was before.
    bool connectAndRegister(const std::function<int()> &registrations, const QString &phone, const QString &name,
                            const QStringList &contacts);

    RelayServer &m_relay;
    std::shared_ptr<SwitchableContactRepository> m_contactSwitch;
    std::shared_ptr<WebSocketManager> m_manager;
    std::shared_ptr<SessionDevice> m_sessions;
};

} // namespace velorin::test
