/*
 * Wires the application's services together. A builder reads the services it needs through the
 * registry, so a first read brings up the chain beneath it, and the order in which those builds
 * finish decides the order of the teardown. Services that need each other are joined in two steps:
 * the socket manager is built first, and the message repository, session cipher and prekey service
 * then hand themselves to it from their own builders. Callbacks read the registry when they are
 * called or hold weak pointers, which keeps these builders from going round in a circle. Streams
 * per room and contacts per phone are kept beside the entries.
 */
#include "composition/providers/providers.h"

#include "composition/providers/navigator_key.h"
#include "composition/providers/ui_providers.h"
#include "core/avatar/avatar_store.h"
#include "core/config/api_auth.h"
#include "core/crypto/encryption_key_manager.h"
#include "core/phone_utils.h"
#include "core/utils/async.h"
#include "core/utils/detached_work.h"
#include "core/utils/log.h"
#include "core/utils/preferences.h"
#include "data/local/app_database.h"
#include "data/local/disk_media_cache.h"
#include "data/local/sealed_preferences.h"
#include "data/local/daos/message_dao.h"
#include "data/local/storage_health.h"
#include "data/local/group_members_cache.h"
#include "data/local/live_query.h"
#include "data/local/ratchet_session_store.h"
#include "data/local/tables/message_table.h"
#include "data/repository/default_contact_repository.h"
#include "data/repository/default_message_repository.h"
#include "data/repository/live_chat_list.h"
#include "data/repository/media_send_service.h"
#include "data/services/active_sends_tracker.h"
#include "data/services/custom_keyboard_target.h"
#include "data/services/media_caching_service.h"
#include "data/services/media_outbox.h"
#include "data/services/media_uploader.h"
#include "data/services/prekey_service.h"
#include "data/services/session_cipher.h"
#include "infra/ai/ai_generation_service.h"
#include "infra/call/call_manager.h"
#include "infra/call/call_ring_helper.h"
#include "infra/call/webrtc_ice_config.h"
#include "infra/desktop/desktop_tray_service.h"
#include "infra/desktop/notification_helper.h"
#include "infra/firebase/push_messaging_service.h"
#include "infra/sync/chat_sync_service.h"
#include "infra/websocket/websocket_manager.h"
#include "infra/websocket/websocket_message_transport.h"
#include "infra/websocket/websocket_public_key_resolver.h"
#include "infra/workers/sync_worker.h"
#include "l10n/app_strings.h"
#include "state/app_screen_state.h"
#include "state/session_notifier.h"
#include "state/share_notifier.h"

#include <velorin/platform/auth_token_source.h>
#include <velorin/platform/connectivity.h>
#include <velorin/platform/desktop_notifier.h>
#include <velorin/platform/file_opener.h>
#include <velorin/platform/gallery_saver.h>
#include <velorin/platform/local_notifications.h>
#include <velorin/platform/location_service.h>
#include <velorin/platform/permissions.h>
#include <velorin/platform/plugin_registry.h>
#include <velorin/platform/push_messaging.h>
#include <velorin/platform/ring_alert.h>
#include <velorin/platform/secure_storage.h>
#include <velorin/platform/share_sheet.h>
#include <velorin/platform/tray.h>
#include <velorin/platform/user_verification.h>
#include <velorin/platform/webrtc.h>
#include <velorin/platform/window_control.h>

#include <QCoreApplication>

#include <chrono>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin startup]";
// How long the teardown lets the work the services started end, once the
// services that start it have stopped.
constexpr std::chrono::milliseconds kTeardownLimit{3000};

// Work still suspended when the parts it waits for are gone would never
// resume: it is let end while they are still there.
void endDetachedWork() {
    // The limit goes to one call, and a registry that built its database makes two: one before the
    // database closes and one at the very end. Work left over is only counted in the log, and the
    // teardown goes on without it.
    if (const int left = finishDetachedWork(kTeardownLimit))
        logTagged(kTag) << left << "started tasks still run at the teardown";
}

// Both arguments come by value, because a suspended coroutine can outlive its caller's variables.
// The session cipher's callback has only a weak pointer, so it does not keep the database alive
// between calls; once locked, `alive` holds it until the row is read. A missing row and a database
// that is gone both give no key.
QCoro::Task<std::optional<QString>> contentKeyOfStoredMessage(std::weak_ptr<AppDatabase> database,
                                                              QString messageId) {
    auto alive = database.lock();
    if (!alive) co_return std::nullopt;
    auto row = co_await alive->messageDao().getMessageById(std::move(messageId));
    if (!row) co_return std::nullopt;
    co_return row->groupContentKey;
}

// `value` also holding `owner`, which it reaches by reference (a DAO of the
// database): work that outlives the registry's hold on `owner` keeps it.
template <typename T>
std::shared_ptr<T> holding(std::shared_ptr<T> value, std::shared_ptr<const void> owner) {
    // `owner` is declared first so that it is destroyed last: members go in reverse order, and a
    // value that refers into its owner has to be gone before the owner is.
    struct Both {
        std::shared_ptr<const void> owner;
        std::shared_ptr<T> value;
    };
    auto both = std::make_shared<Both>(Both{std::move(owner), value});
    // An aliasing pointer: it points at the value but counts its references on `both`. A copy of
    // it therefore keeps the owner as well, and the pair goes when the last copy does.
    return std::shared_ptr<T>(both, value.get());
}

// A plain function and not a coroutine lambda: captures live in the lambda object, which may be
// gone when the coroutine resumes, while parameters are copied into the coroutine's own frame. A
// token that arrives after the manager is gone is dropped.
QCoro::Task<void> updateTokenOf(std::weak_ptr<WebSocketManager> manager, QString token) {
    auto alive = manager.lock();
    if (!alive) co_return;
    co_await alive->updateFcmToken(std::move(token));
}

} // namespace

// Collects what this desktop offers. A capability may be null, which is why the builders that
// cannot do without one test it first. `paths` and `locale` are not set here: they keep what
// `Platform` starts with, and the constructor of `Providers` fills in a missing locale.
Providers::Platform Providers::Platform::from(const platform::PluginRegistry &registry) {
    Platform platform;
    platform.secureStorage = registry.get<platform::SecureStorage>();
    platform.connectivity = registry.get<platform::Connectivity>();
    platform.desktopNotifier = registry.get<platform::DesktopNotifier>();
    platform.authTokenSource = registry.get<platform::AuthTokenSource>();
    platform.localNotifications = registry.get<platform::LocalNotifications>();
    platform.pushMessaging = registry.get<platform::PushMessaging>();
    platform.windowControl = registry.get<platform::WindowControl>();
    platform.tray = registry.get<platform::Tray>();
    platform.userVerification = registry.get<platform::UserVerification>();
    platform.fileOpener = registry.get<platform::FileOpener>();
    platform.location = registry.get<platform::LocationService>();
    platform.permissions = registry.get<platform::Permissions>();
    platform.gallerySaver = registry.get<platform::GallerySaver>();
    platform.shareSheet = registry.get<platform::ShareSheet>();
    // Only the address is taken, so the plugin registry has to outlive whatever reads `channels`.
    platform.channels = &registry;
    platform.webrtc = registry.get<platform::WebRtc>();
    platform.ringAlert = registry.get<platform::RingAlert>();
    platform.endpoint = ServerEndpoint::configured();
    return platform;
}

// The builders capture the registry by reference and run on the first read, not here. So it does
// not matter whether `m_platform` is already constructed at this point, and a locale that the
// constructor fills in later is the one they see. Nothing in this initializer list may read a
// provider directly.
Providers::Entries::Entries(Providers &p)
    : sharedPreferences("sharedPreferencesProvider",
                        []() -> std::shared_ptr<Preferences> {
                            // There is no default store, so the override has to come before the
                            // first read: the entry remembers a read that raised and refuses an
                            // override after it. The return type is spelled out because a body
                            // that only throws would deduce `void`, which does not fit the entry's
                            // builder type.
                            throw StateException(QStringLiteral(
                                "sharedPreferencesProvider has no value: override it with the store that "
                                "loadStartupOverrides loads in main before the UI is started."));
                        }),
      sealedPreferences("sealedPreferencesProvider",
                        [&p] {
                            // Tested before the preferences are read, so the reader learns of the
                            // absent store and not of some later failure. The entry keeps the
                            // error and raises it again at each later read.
                            if (!p.m_platform.secureStorage)
                                throw StateException(
                                    QStringLiteral("this desktop offers no secure store to seal preferences with"));
                            return std::make_shared<SealedPreferences>(p.sharedPreferences(),
                                                                       p.m_platform.secureStorage);
                        }),
      appDatabase("appDatabaseProvider",
                  [&p] {
                      if (!p.m_platform.secureStorage)
                          throw StateException(QStringLiteral("this desktop offers no secure store for the database key"));
                      return std::shared_ptr<AppDatabase>(AppDatabase::openConnection(
                          p.m_platform.paths, p.m_platform.secureStorage, p.sharedPreferences()));
                  }),
      navigatorKey("navigatorKeyProvider", [] { return std::make_shared<NavigatorKey>(); }),
      contactRepository("contactRepositoryProvider",
                        [&p] {
                            // The repository works on a DAO that is a part of the database. It is
                            // given out holding the database, so a task that still has the
                            // repository cannot be left with a DAO that is gone.
                            auto database = p.appDatabase();
                            return holding(std::make_shared<DefaultContactRepository>(database->contactDao()),
                                           database);
                        }),
      messageRepository("messageRepositoryProvider", [&p] { return p.buildMessageRepository(); }),
      groupMembersCache("groupMembersCacheProvider",
                        [&p] { return std::make_shared<GroupMembersCache>(p.sharedPreferences()); }),
      mediaCache("mediaCacheProvider",
                 [&p]() -> std::shared_ptr<MediaCache> {
                     return std::make_shared<DiskMediaCache>(p.sharedPreferences(), p.m_platform.paths,
                                                             p.m_platform.endpoint);
                 }),
      contactsStream("contactsStreamProvider",
                     [&p] {
                         // The list is made from the database directly, so it holds the database
                         // in the same way as the repository does.
                         auto database = p.appDatabase();
                         return holding(std::shared_ptr<LiveChatList>(p.contactRepository()->followChatList(*database)),
                                        database);
                     }),
      archivedContactsStream(
          "archivedContactsStreamProvider",
          [&p] { return std::shared_ptr<ContactList>(p.contactRepository()->watchArchivedContacts()); }),
      blockedContactsStream(
          "blockedContactsStreamProvider",
          [&p] { return std::shared_ptr<ContactList>(p.contactRepository()->watchBlockedContacts()); }),
      webSocketManager("webSocketManagerProvider", [&p] { return p.buildWebSocketManager(); }),
      messageTransport("messageTransportProvider",
                       [&p] {
                           // The transport gets the manager as a raw pointer. Within the registry
                           // the order covers this: the manager is read inside this builder, so
                           // its teardown step is registered earlier and runs after the registry
                           // has let the transport go.
                           auto manager = p.webSocketManager();
                           return std::make_shared<WebSocketMessageTransport>(manager.get(),
                                                                              manager->pendingDeliveries());
                       }),
      syncWorker("syncWorkerProvider",
                 [&p] { return std::make_shared<SyncWorker>(p.webSocketManager().get(), p.m_platform.connectivity); }),
      apiAuth("apiAuthProvider",
              [&p] {
                  return std::make_shared<ApiAuth>(p.m_platform.authTokenSource, p.m_platform.secureStorage,
                                                   p.sharedPreferences());
              }),
      encryptionKeyManager("encryptionKeyManagerProvider",
                           [&p] {
                               // The socket manager and the session cipher read this same entry,
                               // so all three work with one resolver.
                               auto resolver = p.publicKeyResolver();
                               return std::make_shared<EncryptionKeyManager>(resolver, p.m_platform.secureStorage,
                                                                             p.sharedPreferences());
                           }),
      publicKeyResolver("publicKeyResolverProvider",
                        [&p] { return std::make_shared<WebSocketPublicKeyResolver>(p.m_platform.secureStorage); }),
      ratchetSessionStore("ratchetSessionStoreProvider",
                          [&p] {
                              auto database = p.appDatabase();
                              return holding(std::make_shared<RatchetSessionStore>(database->cryptoSessionDao()),
                                             database);
                          }),
      sessionCipher("sessionCipherProvider", [&p] { return p.buildSessionCipher(); }),
      prekeyService("prekeyServiceProvider", [&p] { return p.buildPrekeyService(); }),
      appScreenState("appScreenStateProvider", [] { return std::make_shared<AppScreenState>(); }),
      storageHealth("storageHealthProvider", [] { return std::make_shared<StorageHealth>(); }),
      notificationHelper("notificationHelperProvider",
                         [&p] {
                             // The app lock is passed as a question and not as an answer: the UI
                             // settings are read only when the helper asks, and give the setting
                             // of that moment. The callback refers to the registry, so it must not
                             // be called once the registry is gone.
                             return std::make_shared<NotificationHelper>(p.m_platform.localNotifications,
                                                                         p.m_platform.locale,
                                                                         [&p] { return p.appLockOn(); });
                         }),
      avatarStore("avatarStoreProvider", [&p] { return std::make_shared<AvatarStore>(p.sharedPreferences()); }),
      chatSyncService("chatSyncServiceProvider", [&p] { return p.buildChatSyncService(); }),
      aiGenerationService("aiGenerationServiceProvider", [&p] { return std::make_shared<AiGenerationService>(p); }),
      callManager("callManagerProvider", [&p] { return p.buildCallManager(); }),
      pushMessagingService("pushMessagingServiceProvider", [&p] { return p.buildPushMessagingService(); }),
      desktopTray("desktopTrayService",
                  [&p] {
                      // Both halves are required. Callers have to expect this error: the call
                      // manager's `showWindow` catches it, and a notification tap uses the tray
                      // service only when it is already built.
                      if (!p.m_platform.windowControl || !p.m_platform.tray)
                          throw StateException(QStringLiteral("this desktop offers no tray or window control"));
                      return std::make_shared<DesktopTrayService>(
                          p.m_platform.windowControl, p.m_platform.tray,
                          DesktopTrayService::standardIconSource(p.m_platform.paths), p.m_platform.locale);
                  }),
      session("sessionProvider", [&p] { return p.buildSession(); }),
      share("shareProvider", [] { return std::make_shared<ShareNotifier>(); }),
      uiSettings("uiSettingsProviders", [&p] {
          // The deleter carries `session`: the settings are deleted first, and the session is
          // released only when the deleter itself goes. So the state they follow outlives them,
          // even when somebody keeps the settings after the registry has dropped its session
          // entry.
          auto preferences = p.sharedPreferences();
          auto session = p.session();
          // The settings follow the session state, which lives in the same registry.
          return std::shared_ptr<UiSettings>(new UiSettings(preferences, session->state()),
                                             [session](UiSettings *settings) { delete settings; });
      }),
      customKeyboardTarget("customKeyboardTargetProvider", [] { return std::make_shared<CustomKeyboardTarget>(); }),
      activeSends("activeSendsProvider", [] { return std::make_shared<ActiveSendsTracker>(); }),
      mediaOutbox("mediaOutboxProvider", [&p] { return p.buildMediaOutbox(); }) {}

// Builds no service. A family's builder runs when a room without a live stream is watched, and the
// first such watch brings up the message repository with everything beneath it, unless something
// has read it before.
Providers::Providers(Platform platform)
    : entries(*this), m_platform(std::move(platform)),
      m_messagesStreams([this](const QString &roomId) { return messageRepository()->watchMessages(roomId); }),
      m_lastMessages([this](const QString &roomId) { return messageRepository()->watchLastMessage(roomId); }) {
    // The builders hand the locale on untested, so an absent one is replaced before any of them
    // can run.
    if (!m_platform.locale) m_platform.locale = LocaleSource::system();
}

// The per-key streams go first, since they rest on repositories that the steps then dispose. The
// steps run backwards through the order in which builds finished: if the contact repository's
// first read opened the database, the database registered first and the repository second, so the
// repository is disposed before the database closes. The last wait covers work still running after
// the database's step, and a registry that never built a database.
Providers::~Providers() {
    m_messagesStreams.clear();
    m_lastMessages.clear();
    m_contactByPhone.clear();
    for (auto step = m_teardown.rbegin(); step != m_teardown.rend(); ++step) (*step)();
    endDetachedWork();
}

// The teardown step is registered after `entry.read()` returns. Services that the builder read for
// the first time have registered theirs by then, so walking the steps backwards ends a service
// before those it was built on. A build that raises registers no step, but whatever it managed to
// build keeps its own. An entry given its value by `override` already counts as built, so no step
// is registered for it.
template <typename T>
std::shared_ptr<T> Providers::read(ProviderEntry<T> &entry, std::function<void(T &)> teardown) {
    const bool first = !entry.isBuilt();
    auto value = entry.read();
    if (first) {
        m_teardown.push_back([&entry, teardown = std::move(teardown)] {
            // `built` is a second hold on the value while its teardown runs. The reset afterwards
            // drops only the registry's hold: a service that somebody else still has stays in
            // memory, though its teardown has already run.
            if (auto built = entry.peek(); built && teardown) teardown(*built);
            entry.reset();
        });
    }
    return value;
}

std::shared_ptr<Preferences> Providers::sharedPreferences() {
    return read<Preferences>(entries.sharedPreferences, [](Preferences &preferences) { preferences.flushNow(); });
}

std::shared_ptr<SealedPreferences> Providers::sealedPreferences() {
    return read(entries.sealedPreferences);
}

std::shared_ptr<AppDatabase> Providers::appDatabase() {
    return read<AppDatabase>(entries.appDatabase, [](AppDatabase &database) {
        // Everything built on the database has stopped: what it started
        // ends before the database stops answering.
        endDetachedWork();
        // Closed explicitly because letting go is not enough: services wrapped by `holding` may
        // keep the database object alive beyond this step.
        database.close();
    });
}

std::shared_ptr<NavigatorKey> Providers::navigatorKey() {
    return read(entries.navigatorKey);
}

QString Providers::appVersion() const {
    return QCoreApplication::applicationVersion();
}

std::shared_ptr<DefaultContactRepository> Providers::contactRepository() {
    return read<DefaultContactRepository>(entries.contactRepository,
                                          [](DefaultContactRepository &repository) { repository.dispose(); });
}

std::shared_ptr<DefaultMessageRepository> Providers::messageRepository() {
    return read<DefaultMessageRepository>(entries.messageRepository,
                                          [](DefaultMessageRepository &repository) { repository.dispose(); });
}

// The reference points into the database and is good only as long as that object lives. The
// registry holds it up to its teardown step; code that can outlast that has to hold the database
// too, as `holding` arranges. The other DAO getters work the same way.
PendingActionsDao &Providers::pendingActionsDao() {
    return appDatabase()->pendingActionsDao();
}

MediaOutboxDao &Providers::mediaOutboxDao() {
    return appDatabase()->mediaOutboxDao();
}

std::shared_ptr<GroupMembersCache> Providers::groupMembersCache() {
    return read(entries.groupMembersCache);
}

std::shared_ptr<MediaCache> Providers::mediaCache() {
    return read(entries.mediaCache);
}

std::shared_ptr<LiveChatList> Providers::contactsStream() {
    return read(entries.contactsStream);
}

std::shared_ptr<Providers::ContactList> Providers::archivedContactsStream() {
    return read(entries.archivedContactsStream);
}

std::shared_ptr<Providers::ContactList> Providers::blockedContactsStream() {
    return read(entries.blockedContactsStream);
}

// Follows the contact of one phone. The first call starts the single listener that serves all
// phones, and later calls only add values for it to update. The returned reference stays good
// until the registry is destroyed: the map keeps shared pointers, so adding a phone does not move
// the other values, and only the destructor clears it.
const StateValue<std::optional<Contact>> &Providers::contactByPhone(const QString &phone) {
    auto stream = contactsStream();
    // The listener lives in the stream: it must not own it.
    const auto find = [list = stream.get()](const QString &wanted) -> std::optional<Contact> {
        // Copied out of the list, so a followed value never points into a list that is changing.
        const Contact *contact = list->find(wanted);
        return contact ? std::optional<Contact>(*contact) : std::nullopt;
    };
    // Set once for the life of the registry: a second listener would repeat every update.
    if (!m_contactByPhoneListening) {
        m_contactByPhoneListening = true;
        // A change touches few chats: only theirs are looked up again.
        stream->listenChanges(stream.get(), [this, find](const ChatListChange &change) {
            // A change marked as whole has every followed phone looked up again, and a phone no
            // longer in the list becomes empty.
            if (change.whole) {
                for (auto it = m_contactByPhone.begin(); it != m_contactByPhone.end(); ++it)
                    it.value()->set(find(it.key()));
                return;
            }
            // `value()` gives a null pointer for a phone nobody asked for and, unlike
            // `operator[]`, adds nothing to the map. So if 3 phones are followed and a change
            // places 1 chat of 500, there is one lookup and at most one `set`.
            for (const SharedContact &contact : change.placed)
                if (auto followed = m_contactByPhone.value(contact->phone)) followed->set(*contact);
            // Runs after the placed contacts, so a phone named in both lists ends up empty.
            for (const QString &phone : change.removed)
                if (auto followed = m_contactByPhone.value(phone)) followed->set(std::nullopt);
        });
    }
    // `operator[]` makes a null slot for a new phone, which is filled at once from the list as it
    // stands. A phone without a chat gets a value too: it is empty now, and the listener sets it
    // when the chat appears.
    auto &value = m_contactByPhone[phone];
    if (!value) value = std::make_shared<StateValue<std::optional<Contact>>>(find(phone));
    return *value;
}

// The handle is what keeps the room's stream alive, so the caller has to store it for as long as
// it listens.
std::shared_ptr<Providers::RoomMessages> Providers::messagesStream(const QString &roomId) {
    return m_messagesStreams.watch(roomId);
}

// A family of its own, so following a room's last message does not keep the stream of all its
// messages alive.
std::shared_ptr<Providers::RoomLastMessage> Providers::lastMessage(const QString &roomId) {
    return m_lastMessages.watch(roomId);
}

// The manager is disposed while the services its builder read still stand, and after the registry
// has let go of the repository, cipher and prekey service that were built on it.
std::shared_ptr<WebSocketManager> Providers::webSocketManager() {
    return read<WebSocketManager>(entries.webSocketManager, [](WebSocketManager &manager) { manager.dispose(); });
}

std::shared_ptr<WebSocketMessageTransport> Providers::messageTransport() {
    return read(entries.messageTransport);
}

std::shared_ptr<SyncWorker> Providers::syncWorker() {
    return read<SyncWorker>(entries.syncWorker, [](SyncWorker &worker) { worker.dispose(); });
}

std::shared_ptr<ApiAuth> Providers::apiAuth() {
    return read(entries.apiAuth);
}

std::shared_ptr<EncryptionKeyManager> Providers::encryptionKeyManager() {
    return read(entries.encryptionKeyManager);
}

std::shared_ptr<WebSocketPublicKeyResolver> Providers::publicKeyResolver() {
    return read(entries.publicKeyResolver);
}

CryptoSessionDao &Providers::cryptoSessionDao() {
    return appDatabase()->cryptoSessionDao();
}

std::shared_ptr<RatchetSessionStore> Providers::ratchetSessionStore() {
    return read(entries.ratchetSessionStore);
}

std::shared_ptr<SessionCipher> Providers::sessionCipher() {
    return read(entries.sessionCipher);
}

std::shared_ptr<PrekeyService> Providers::prekeyService() {
    return read(entries.prekeyService);
}

std::shared_ptr<StorageHealth> Providers::storageHealth() {
    return read(entries.storageHealth);
}

std::shared_ptr<AppScreenState> Providers::appScreenState() {
    return read(entries.appScreenState);
}

std::shared_ptr<NotificationHelper> Providers::notificationHelper() {
    return read(entries.notificationHelper);
}

std::shared_ptr<AvatarStore> Providers::avatarStore() {
    return read(entries.avatarStore);
}

std::shared_ptr<ChatSyncService> Providers::chatSyncService() {
    return read<ChatSyncService>(entries.chatSyncService, [](ChatSyncService &sync) { sync.dispose(); });
}

std::shared_ptr<AiGenerationService> Providers::aiGenerationService() {
    return read(entries.aiGenerationService);
}

std::shared_ptr<CallManager> Providers::callManager() {
    return read<CallManager>(entries.callManager, [](CallManager &calls) { calls.dispose(); });
}

std::shared_ptr<PushMessagingService> Providers::pushMessagingService() {
    return read<PushMessagingService>(entries.pushMessagingService,
                                      [](PushMessagingService &push) { push.dispose(); });
}

std::shared_ptr<DesktopTrayService> Providers::desktopTray() {
    return read(entries.desktopTray);
}

std::shared_ptr<SessionNotifier> Providers::session() {
    return read(entries.session);
}

std::shared_ptr<ShareNotifier> Providers::share() {
    return read(entries.share);
}

std::shared_ptr<UiSettings> Providers::uiSettings() {
    return read(entries.uiSettings);
}

std::shared_ptr<CustomKeyboardTarget> Providers::customKeyboardTarget() {
    return read(entries.customKeyboardTarget);
}

std::shared_ptr<ActiveSendsTracker> Providers::activeSends() {
    return read(entries.activeSends);
}

std::shared_ptr<MediaOutbox> Providers::mediaOutbox() {
    return read(entries.mediaOutbox);
}

// Reading the message repository brings up the socket manager, the ciphers and the database with
// it, so a failure in any of them fails the outbox as well. The uploader is no entry of the
// registry: it belongs to this outbox's sending alone.
std::shared_ptr<MediaOutbox> Providers::buildMediaOutbox() {
    auto database = appDatabase();
    MediaSendService::Dependencies sending;
    sending.messages = messageRepository();
    sending.cache = mediaCache();
    sending.uploader = std::make_shared<MediaUploader>(m_platform.endpoint, apiAuth(), m_platform.locale);
    sending.locale = m_platform.locale;
    sending.temporaryDir = m_platform.paths.temporaryDir();
    // The lambda copies `sending`, so the outbox itself holds the repository, cache and uploader
    // it sends with, whatever the registry has already let go.
    auto send = [sending](MediaBatch batch) { return MediaSendService::sendOne(sending, std::move(batch)); };
    auto outbox = std::make_shared<MediaOutbox>(database->mediaOutboxDao(), database, activeSends(), std::move(send));
    // Set before the outbox is returned, so no reader gets one without its folder.
    outbox->setOwnFilesFolder(m_platform.paths.outgoingDir());
    return outbox;
}

// Reads only services that do not need the manager themselves. Reading the message repository,
// session cipher or prekey service here would lead back to this unfinished entry and raise
// "depends on itself"; they are set on the manager by their own builders. Until one of those is
// first read, this registry has not given it to the manager.
std::shared_ptr<WebSocketManager> Providers::buildWebSocketManager() {
    WebSocketManager::Services services;
    services.contacts = contactRepository();
    services.mediaCache = mediaCache();
    services.keyManager = encryptionKeyManager();
    services.keyResolver = publicKeyResolver();
    services.preferences = sharedPreferences();
    services.screenState = appScreenState();
    // These callbacks run after the build and refer to the registry, so the manager may call them
    // only while it exists. Going through the registry also puts off building the session and the
    // UI settings until a logout or a lock question needs them.
    services.onNotificationTap = [this](QString roomId) { return openChatOfNotification(std::move(roomId)); };
    services.onLogout = [this] { return forcedLogout(); };
    services.apiAuth = apiAuth();
    services.desktopNotifier = m_platform.desktopNotifier;
    services.authTokenSource = m_platform.authTokenSource;
    services.endpoint = m_platform.endpoint;
    services.storage = storageHealth();
    services.lockOn = [this] { return appLockOn(); };
    return std::make_shared<WebSocketManager>(std::move(services));
}

QCoro::Task<void> Providers::openChatOfNotification(QString roomId) {
    // Looks at the entry without reading it: a read would build the tray service, and raise on a
    // desktop that has none. The window comes up before the lookup, so the user does not wait for
    // the database to see it.
    if (entries.desktopTray.isBuilt()) entries.desktopTray.peek()->showWindow();
    auto contacts = contactRepository();
    // `contacts` keeps the repository alive across the wait. A room without a contact opens
    // nothing, and neither does a tap while no main shell is attached.
    auto contact = co_await contacts->getContact(std::move(roomId));
    if (contact) m_chatOpener.open(*contact);
}

// Unknown counts as on: a notification then shows too little, never too much.
bool Providers::appLockOn() {
    try {
        return uiSettings()->biometricEnabled().get();
    } catch (...) {
        // A failed settings entry raises at each read, so after one failure the lock counts as on
        // for the rest of the run.
        return true;
    }
}

// The one forced logout is the server's: the phone's account changed.
QCoro::Task<void> Providers::forcedLogout() {
    // The logout is started and not awaited: the session's `disconnect` leads back to the manager
    // that calls this, and the manager gets a finished task without waiting for its own
    // disconnect.
    detach(session()->logout(SessionNotifier::SignOutReason::accountChanged), kTag);
    co_return;
}

std::shared_ptr<DefaultMessageRepository> Providers::buildMessageRepository() {
    auto manager = webSocketManager();
    auto database = appDatabase();
    auto contacts = contactRepository();
    auto keys = encryptionKeyManager();
    auto transport = messageTransport();
    auto cache = mediaCache();
    auto scheduler = syncWorker();
    auto members = groupMembersCache();
    auto cipher = sessionCipher();
    MessageRepositoryDependencies dependencies{
        .messageDao = database->messageDao(),
        .pendingActionsDao = database->pendingActionsDao(),
        .mediaOutboxDao = database->mediaOutboxDao(),
        .contacts = contacts,
        .identityKeys = keys,
        .sessionCipher = cipher,
        .transport = transport,
        .myPhone = [weak = std::weak_ptr<WebSocketManager>(manager)] {
            // Weak, because the manager is handed this repository below, and a strong pointer back
            // could make the two keep each other alive. Once the manager is gone the own phone is
            // empty.
            auto alive = weak.lock();
            return alive ? alive->ownPhone() : QString();
        },
        .groupMembers = [members](const QString &groupId) { return members->membersOf(groupId); },
        .cacheMedia = [caching = std::make_shared<MediaCachingService>(cache)](MessageMediaRefs refs) {
            return caching->cacheMediaIfAny(std::move(refs));
        },
        .mediaCache = cache,
        .preferences = sharedPreferences(),
        .scheduler = scheduler,
        .newMessageId = {},
        .clock = Clock::system(),
        .locale = m_platform.locale,
    };
    auto repository = DefaultMessageRepository::create(std::move(dependencies));
    // Read only for its effect: the builder sets the prekey service on the manager, so whoever
    // uses messages has it in place without asking for it.
    prekeyService();
    // Comes last, so the manager gets a repository only when everything above has been built. An
    // error before this line leaves the entry failed and the manager without a repository.
    manager->setMessageRepository(repository);
    return repository;
}

std::shared_ptr<SessionCipher> Providers::buildSessionCipher() {
    auto manager = webSocketManager();
    auto database = appDatabase();
    auto store = ratchetSessionStore();
    auto keys = encryptionKeyManager();
    // The manager is handed the cipher below, so the cipher's callbacks must not own the manager
    // in return. They ask it anew at each call and therefore see its current device id and phone.
    std::weak_ptr<WebSocketManager> weakManager = manager;
    SessionCipher::Dependencies dependencies{
        manager->prekeyApi(),
        keys,
        publicKeyResolver(),
        [weakManager] {
            auto alive = weakManager.lock();
            return alive ? alive->deviceId() : std::nullopt;
        },
        [weakManager] {
            // The phone goes through `digitsOnly` here, while the message repository's `myPhone`
            // gives it as the manager has it: the two forms must not be mixed up.
            auto alive = weakManager.lock();
            return alive ? digitsOnly(alive->ownPhone()) : QString();
        },
        store,
        [weakDatabase = std::weak_ptr<AppDatabase>(database)](QString messageId) {
            // The callback can run many times, so the weak pointer is copied into each call; only
            // the message id is moved.
            return contentKeyOfStoredMessage(weakDatabase, std::move(messageId));
        },
    };
    auto cipher = std::make_shared<SessionCipher>(std::move(dependencies));
    manager->setSessionCipher(cipher);
    return cipher;
}

std::shared_ptr<PrekeyService> Providers::buildPrekeyService() {
    auto manager = webSocketManager();
    auto database = appDatabase();
    auto keys = encryptionKeyManager();
    auto prekeyApi = manager->prekeyApi();
    // The service reaches the session DAO by reference. It is wrapped before it is set on the
    // manager, so the handle the manager receives holds the database too.
    auto service = holding(
        std::make_shared<PrekeyService>(database->cryptoSessionDao(), keys, prekeyApi, sharedPreferences()), database);
    manager->setPrekeyService(service);
    return service;
}

std::shared_ptr<ChatSyncService> Providers::buildChatSyncService() {
    ChatSyncService::Services services;
    services.database = appDatabase();
    services.socket = webSocketManager();
    services.mediaCache = mediaCache();
    services.keyManager = encryptionKeyManager();
    services.avatarStore = avatarStore();
    services.locale = m_platform.locale;
    services.temporaryFolder = m_platform.paths.temporaryDir();
    auto sync = std::make_shared<ChatSyncService>(std::move(services));
    // Reading the entry is what starts the sync: until something reads `chatSyncService()`, this
    // registry has started no listening.
    sync->startListening();
    return sync;
}

std::shared_ptr<PushMessagingService> Providers::buildPushMessagingService() {
    auto preferences = sharedPreferences();
    auto manager = webSocketManager();
    PushMessagingService::Handlers handlers;
    // Weak, so a push service that outlives the manager does not keep it; a token update then does
    // nothing.
    handlers.updateToken = [weak = std::weak_ptr<WebSocketManager>(manager)](QString token) {
        return updateTokenOf(weak, std::move(token));
    };
    return std::make_shared<PushMessagingService>(m_platform.pushMessaging, preferences, std::move(handlers));
}

std::shared_ptr<CallManager> Providers::buildCallManager() {
    CallSession::Services session;
    session.webrtc = m_platform.webrtc;
    session.iceConfig =
        std::make_shared<WebrtcIceConfig>(m_platform.endpoint, apiAuth(), WebrtcIceConfig::standardSettings());
    session.locale = m_platform.locale;
    // The services that come from the socket manager are taken first, and the two callbacks that
    // need the registry are added to them afterwards.
    auto services = CallManager::servicesOf(*webSocketManager(), std::move(session));
    // Unlike a notification tap, a call builds the tray service if nothing has yet. Where the
    // desktop offers none, the error is caught and logged here, so it does not reach the call
    // manager.
    services.showWindow = [this] {
        try {
            desktopTray()->showWindow();
        } catch (...) {
            logTagged("[Velorin call]") << "the window cannot be brought forward on this desktop";
        }
    };
    // The factory is asked when a call needs its screen, so the root may attach after this manager
    // is built. While no root is attached the result is null.
    services.buildScreen = [this](std::shared_ptr<CallSession> call, std::function<void()> onEnd) {
        return m_callScreens.build(std::move(call), std::move(onEnd));
    };
    auto ring = std::make_unique<CallRingHelper>(m_platform.ringAlert, qtTimerSource());
    return std::make_shared<CallManager>(std::move(services), navigatorKey(), contactRepository(), std::move(ring));
}

std::shared_ptr<SessionNotifier> Providers::buildSession() {
    // The socket and the repositories are passed as callbacks, so reading the session needs
    // nothing but the preferences. The UI settings rely on this: they read the session, and with
    // direct reads here they would open the database and the socket manager as well. A callback
    // builds its service if nothing has read it before.
    SessionNotifier::Services services;
    services.preferences = sharedPreferences();
    services.disconnect = [this] { return webSocketManager()->disconnect(); };
    services.messageRepository = [this]() -> std::shared_ptr<MessageRepository> { return messageRepository(); };
    services.contactRepository = [this]() -> std::shared_ptr<ContactRepository> { return contactRepository(); };
    return std::make_shared<SessionNotifier>(std::move(services));
}

} // namespace velorin
