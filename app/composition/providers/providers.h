#pragma once

#include "composition/providers/auto_dispose_family.h"
#include "composition/providers/call_screen_factory.h"
#include "composition/providers/chat_opener.h"
#include "composition/providers/provider_entry.h"
#include "core/config/server_endpoint.h"
#include "core/utils/paths.h"
#include "core/utils/state_value.h"
#include "models/contact.h"
#include "models/message.h"

#include <QHash>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velorin {

class ActiveSendsTracker;
class AiGenerationService;
class ApiAuth;
class AppDatabase;
class AppScreenState;
class StorageHealth;
class AvatarStore;
class CallManager;
class ChatSyncService;
class CustomKeyboardTarget;
class CryptoSessionDao;
class DefaultContactRepository;
class DefaultMessageRepository;
class DesktopTrayService;
class EncryptionKeyManager;
class GroupMembersCache;
class LiveChatList;
class LocaleSource;
class MediaCache;
class MediaOutbox;
class MediaOutboxDao;
class NavigatorKey;
class NotificationHelper;
class PendingActionsDao;
class Preferences;
class PrekeyService;
class PushMessagingService;
class RatchetSessionStore;
class SealedPreferences;
class SessionCipher;
class SessionNotifier;
class ShareNotifier;
class SyncWorker;
class UiSettings;
class WebSocketManager;
class WebSocketMessageTransport;
class WebSocketPublicKeyResolver;
template <typename T>
class LiveQuery;

namespace platform {
class AuthTokenSource;
class Connectivity;
class DesktopNotifier;
class FileOpener;
class GallerySaver;
class LocalNotifications;
class LocationService;
class Permissions;
class PluginRegistry;
class PushMessaging;
class RingAlert;
class SecureStorage;
class ShareSheet;
class Tray;
class UserVerification;
class WebRtc;
class WindowControl;
} // namespace platform

// The registry of the process's shared objects: one accessor per entry,
// each building its service on first use from the entries it needs and
// keeping it for the process. A builder that raises leaves its entry failed
// for good (every read raises the same error). The per-room message entries
// live while somebody holds them (released one event-loop turn after the
// last holder lets go); every other entry lives as long as the registry.
// Tests override an entry through `entries` before anything reads it.
//
// The connection manager and the message repository need each other: the
// manager is built first, and the message repository, the session cipher and
// the prekey service are attached to it as they are built.
//
// Destroyed after the event loop has ended: what was built is taken down in
// reverse build order (the repositories and timers stop, the socket closes,
// the preferences reach the disk, the database worker ends).
class Providers {
public:
    // What the host and the build give the registry.
    struct Platform {
        std::shared_ptr<platform::SecureStorage> secureStorage;
        std::shared_ptr<platform::Connectivity> connectivity;
        std::shared_ptr<platform::DesktopNotifier> desktopNotifier;
        std::shared_ptr<platform::AuthTokenSource> authTokenSource;
        std::shared_ptr<platform::LocalNotifications> localNotifications;
        std::shared_ptr<platform::PushMessaging> pushMessaging;
        std::shared_ptr<platform::WindowControl> windowControl;
        std::shared_ptr<platform::Tray> tray;
        // Null where the system cannot verify the user.
        std::shared_ptr<platform::UserVerification> userVerification;
        // Opens a received file with its associated program (reached only
        // through the program's one safe opener), or shows its folder.
        std::shared_ptr<platform::FileOpener> fileOpener;
        std::shared_ptr<platform::LocationService> location;
        std::shared_ptr<platform::Permissions> permissions;
        // Null where pictures cannot be saved to a gallery: saving then says so.
        std::shared_ptr<platform::GallerySaver> gallerySaver;
        // Null where the system has no share dialog: no "Share" is offered.
        std::shared_ptr<platform::ShareSheet> shareSheet;
        // The native side of the named channels; none: every call fails as a
        // channel without a native side does.
        const platform::PluginRegistry *channels = nullptr;
        // Null where the system offers no calls; the calls then fail to open
        // their media and say so.
        std::shared_ptr<platform::WebRtc> webrtc;
        // Null where the system has no alert sound: the ring is silent.
        std::shared_ptr<platform::RingAlert> ringAlert;
        Paths paths = Paths::standard();
        ServerEndpoint endpoint = ServerEndpoint::production();
        std::shared_ptr<const LocaleSource> locale;

        // The host's facilities as its plugin registry offers them.
        static Platform from(const platform::PluginRegistry &registry);
    };

    using RoomMessages = LiveQuery<QList<Message>>;
    using RoomLastMessage = LiveQuery<std::optional<Message>>;
    using ContactList = LiveQuery<QList<Contact>>;

    // The entries themselves, for tests to override before first use.
    struct Entries {
        explicit Entries(Providers &providers);

        ProviderEntry<Preferences> sharedPreferences;
        ProviderEntry<SealedPreferences> sealedPreferences;
        ProviderEntry<AppDatabase> appDatabase;
        ProviderEntry<NavigatorKey> navigatorKey;
        ProviderEntry<DefaultContactRepository> contactRepository;
        ProviderEntry<DefaultMessageRepository> messageRepository;
        ProviderEntry<GroupMembersCache> groupMembersCache;
        ProviderEntry<MediaCache> mediaCache;
        ProviderEntry<LiveChatList> contactsStream;
        ProviderEntry<ContactList> archivedContactsStream;
        ProviderEntry<ContactList> blockedContactsStream;
        ProviderEntry<WebSocketManager> webSocketManager;
        ProviderEntry<WebSocketMessageTransport> messageTransport;
        ProviderEntry<SyncWorker> syncWorker;
        ProviderEntry<ApiAuth> apiAuth;
        ProviderEntry<EncryptionKeyManager> encryptionKeyManager;
        ProviderEntry<WebSocketPublicKeyResolver> publicKeyResolver;
        ProviderEntry<RatchetSessionStore> ratchetSessionStore;
        ProviderEntry<SessionCipher> sessionCipher;
        ProviderEntry<PrekeyService> prekeyService;
        ProviderEntry<AppScreenState> appScreenState;
        ProviderEntry<StorageHealth> storageHealth;
        ProviderEntry<NotificationHelper> notificationHelper;
        ProviderEntry<AvatarStore> avatarStore;
        ProviderEntry<ChatSyncService> chatSyncService;
        ProviderEntry<AiGenerationService> aiGenerationService;
        ProviderEntry<CallManager> callManager;
        ProviderEntry<PushMessagingService> pushMessagingService;
        ProviderEntry<DesktopTrayService> desktopTray;
        ProviderEntry<SessionNotifier> session;
        ProviderEntry<ShareNotifier> share;
        ProviderEntry<UiSettings> uiSettings;
        ProviderEntry<CustomKeyboardTarget> customKeyboardTarget;
        ProviderEntry<ActiveSendsTracker> activeSends;
        ProviderEntry<MediaOutbox> mediaOutbox;
    };

    explicit Providers(Platform platform);
    ~Providers();
    Providers(const Providers &) = delete;
    Providers &operator=(const Providers &) = delete;

    // Raises until the start-up provides the loaded store.
    std::shared_ptr<Preferences> sharedPreferences();
    // The preferences that hold what the user wrote (drafts, prompts),
    // sealed under a key of the secure store; raises where there is none.
    std::shared_ptr<SealedPreferences> sealedPreferences();
    std::shared_ptr<AppDatabase> appDatabase();
    std::shared_ptr<NavigatorKey> navigatorKey();
    // The program's version as the build names it.
    QString appVersion() const;
    bool updateCheckEnabled() const { return true; }
    std::shared_ptr<DefaultContactRepository> contactRepository();
    std::shared_ptr<DefaultMessageRepository> messageRepository();
    PendingActionsDao &pendingActionsDao();
    MediaOutboxDao &mediaOutboxDao();
    std::shared_ptr<GroupMembersCache> groupMembersCache();
    std::shared_ptr<MediaCache> mediaCache();
    std::shared_ptr<LiveChatList> contactsStream();
    std::shared_ptr<ContactList> archivedContactsStream();
    std::shared_ptr<ContactList> blockedContactsStream();
    // The contact of that phone in the newest contact list, or none (also
    // before the first list arrived); kept per phone for the process.
    const StateValue<std::optional<Contact>> &contactByPhone(const QString &phone);
    // Shared while held; see the class comment.
    std::shared_ptr<RoomMessages> messagesStream(const QString &roomId);
    std::shared_ptr<RoomLastMessage> lastMessage(const QString &roomId);
    std::shared_ptr<WebSocketManager> webSocketManager();
    std::shared_ptr<WebSocketMessageTransport> messageTransport();
    std::shared_ptr<SyncWorker> syncWorker();
    std::shared_ptr<ApiAuth> apiAuth();
    std::shared_ptr<EncryptionKeyManager> encryptionKeyManager();
    std::shared_ptr<WebSocketPublicKeyResolver> publicKeyResolver();
    CryptoSessionDao &cryptoSessionDao();
    std::shared_ptr<RatchetSessionStore> ratchetSessionStore();
    std::shared_ptr<SessionCipher> sessionCipher();
    std::shared_ptr<PrekeyService> prekeyService();
    std::shared_ptr<AppScreenState> appScreenState();
    // Whether arriving messages could not be stored, which the main screen
    // shows for as long as it lasts.
    std::shared_ptr<StorageHealth> storageHealth();
    std::shared_ptr<NotificationHelper> notificationHelper();
    // Read, not watched, by the chat sync: a saved avatar changes the store,
    // never the one sync service.
    std::shared_ptr<AvatarStore> avatarStore();
    // Listening to the manager's sync events from the moment it is built.
    std::shared_ptr<ChatSyncService> chatSyncService();
    std::shared_ptr<AiGenerationService> aiGenerationService();
    // Not started: the start-up starts it.
    std::shared_ptr<CallManager> callManager();
    std::shared_ptr<PushMessagingService> pushMessagingService();
    // The process's tray service; raises where the host has no tray or
    // window control.
    std::shared_ptr<DesktopTrayService> desktopTray();
    std::shared_ptr<SessionNotifier> session();
    std::shared_ptr<ShareNotifier> share();
    std::shared_ptr<UiSettings> uiSettings();
    // Which text field the on-screen keyboard feeds.
    std::shared_ptr<CustomKeyboardTarget> customKeyboardTarget();
    // The running media sends per contact, which the chat list shows.
    std::shared_ptr<ActiveSendsTracker> activeSends();
    // Not started: the start-up loads it and drains it on every connection.
    std::shared_ptr<MediaOutbox> mediaOutbox();

    // Where a clicked desktop notification opens its chat: the main shell.
    ChatOpener &chatOpener() { return m_chatOpener; }
    // How the call manager builds its call screen: the root attaches it.
    CallScreenFactory &callScreens() { return m_callScreens; }
    // The manager's callback for a click on a desktop notification of `roomId`:
    // brings the window up and opens the stored chat of that room, if any.
    QCoro::Task<void> openChatOfNotification(QString roomId);

    const Platform &platform() const { return m_platform; }

    Entries entries;

private:
    // Reads the entry; the first build also queues its teardown.
    template <typename T>
    std::shared_ptr<T> read(ProviderEntry<T> &entry, std::function<void(T &)> teardown = {});

    // The manager's logout callback.
    QCoro::Task<void> forcedLogout();
    // Whether the app lock is on, for the notifications.
    bool appLockOn();

    std::shared_ptr<WebSocketManager> buildWebSocketManager();
    std::shared_ptr<DefaultMessageRepository> buildMessageRepository();
    std::shared_ptr<SessionCipher> buildSessionCipher();
    std::shared_ptr<PrekeyService> buildPrekeyService();
    std::shared_ptr<ChatSyncService> buildChatSyncService();
    std::shared_ptr<PushMessagingService> buildPushMessagingService();
    std::shared_ptr<MediaOutbox> buildMediaOutbox();
    std::shared_ptr<SessionNotifier> buildSession();
    std::shared_ptr<CallManager> buildCallManager();

    Platform m_platform;
    ChatOpener m_chatOpener;
    CallScreenFactory m_callScreens;
    // Teardown steps in build order; run backwards.
    std::vector<std::function<void()>> m_teardown;
    QHash<QString, std::shared_ptr<StateValue<std::optional<Contact>>>> m_contactByPhone;
    bool m_contactByPhoneListening = false;
    AutoDisposeFamily<RoomMessages> m_messagesStreams;
    AutoDisposeFamily<RoomLastMessage> m_lastMessages;
};

} // namespace velorin
