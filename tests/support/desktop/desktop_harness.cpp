/*
 * Builds one desktop around a WebSocketManager and drives it against a test relay. The constructor
 * wires the manager to fakes and a switchable contact repository; enableSessions then swaps in the
 * real session cipher and prekey service and, on request, real repositories over the session
 * database. The set-up order matters because later steps read members that earlier ones filled.
 * The connect, flush and prekey helpers judge progress by what the relay has recorded, polling for
 * a condition instead of sleeping for a fixed time.
 */
#include "support/desktop/desktop_harness.h"

#include "core/config/api_auth.h"
#include "core/crypto/encryption_key_manager.h"
#include "core/utils/preferences.h"
#include "core/phone_utils.h"
#include "core/utils/async.h"
#include "data/local/app_database.h"
#include "data/local/disk_media_cache.h"
#include "data/services/media_caching_service.h"
#include "data/local/group_members_cache.h"
#include "data/repository/default_contact_repository.h"
#include "data/repository/default_message_repository.h"
#include "data/services/prekey_service.h"
#include "data/services/session_cipher.h"
#include "infra/websocket/websocket_message_transport.h"
#include "infra/websocket/websocket_outgoing_api.h"
#include "infra/websocket/websocket_public_key_resolver.h"
#include "infra/workers/sync_worker.h"
#include "models/contact.h"
#include "models/message_media_refs.h"
#include "support/session_device.h"

#include <QDir>
#include <QUuid>
#include "support/relay/relay_directory.h"
#include "support/relay/relay_server.h"
#include "support/relay/relay_thread.h"
#include "support/wait_for.h"

using namespace std::chrono_literals;

namespace velorin::test {

// The manager takes its contact repository when it is built, before the
// session database exists; this stands in for it and reaches the recording
// fake until the real repository is attached.
class SwitchableContactRepository : public ContactRepository {
public:
    explicit SwitchableContactRepository(std::shared_ptr<ContactRepository> target) : target(std::move(target)) {}

    QCoro::Task<std::optional<Contact>> getContact(QString id) override { return target->getContact(std::move(id)); }
    QCoro::Task<void> upsertProfileInfo(QString phone, QString name, std::optional<QString> photoUrl) override {
        return target->upsertProfileInfo(std::move(phone), std::move(name), std::move(photoUrl));
    }
    QCoro::Task<void> deleteContact(QString id) override { return target->deleteContact(std::move(id)); }
    QCoro::Task<void> deleteAllContacts() override { return target->deleteAllContacts(); }
    void notifyContactChanged(const QString &id) override { target->notifyContactChanged(id); }

    // Read at the moment of each call, so whoever holds this object follows a change of target
    // without being told. It must not be null.
    std::shared_ptr<ContactRepository> target;
};

namespace {
// How long the work a desktop started may run on after it: long enough
// for a prekey batch on a loaded machine.
constexpr std::chrono::milliseconds kTeardownLimit{10s};

// A free coroutine keeps its arguments in its own frame, while the captures of a coroutine lambda
// live in the lambda object and could be gone before the body finishes. The list behind the
// pointer has to outlive the task.
QCoro::Task<void> recordTap(QStringList *taps, QString roomId) {
    taps->append(roomId);
    co_return;
}

QCoro::Task<void> countLogout(int *count) {
    ++*count;
    co_return;
}

QCoro::Task<void> recordMedia(QList<MessageMediaRefs> *requests, MessageMediaRefs media) {
    requests->append(std::move(media));
    co_return;
}
} // namespace

WebSocketManager::Timing DesktopHarness::shortTiming() {
    WebSocketManager::Timing timing;
    timing.openLimit = 2s;
    timing.closeLimit = 500ms;
    timing.reconnect = {10ms, 2ms, 120ms};
    timing.frameRelease = 200ms;
    timing.afterOpenDelay = 20ms;
    timing.challengeLimit = 100ms;
    timing.idTokenLimit = 100ms;
    timing.notifiedFlushDelay = 20ms;
    timing.trafficIdle = 20ms;
    timing.prekeys = {200ms, 200ms, 300s, 30s};
    return timing;
}

DesktopHarness::DesktopHarness(RelayServer &relay, QString preferencesPath, WebSocketManager::Timing timing)
    : DesktopHarness(relay, std::move(preferencesPath), timing, ServerEndpoint::loopback(relay.port())) {}

// Members are initialised in the order the class declares them, whatever the order written here.
// The key manager takes the resolver, the switch takes `contacts` and several take
// `secureStorage`, so those have to stay declared above the members that use them.
DesktopHarness::DesktopHarness(RelayServer &relay, QString preferencesPath, WebSocketManager::Timing timing,
                               ServerEndpoint endpoint)
    : preferences(std::make_shared<Preferences>(std::move(preferencesPath))),
      keyResolver(std::make_shared<WebSocketPublicKeyResolver>(secureStorage)),
      keyManager(std::make_shared<EncryptionKeyManager>(keyResolver, secureStorage, preferences)),
      apiAuth(std::make_shared<ApiAuth>(authTokens, secureStorage, preferences)),
      m_relay(relay),
      m_contactSwitch(std::make_shared<SwitchableContactRepository>(contacts)) {
    notifier->initialized = true;
    WebSocketManager::Services services;
    services.screenState = screenState;
    services.contacts = m_contactSwitch;
    services.keyManager = keyManager;
    services.mediaCache = mediaCache;
    services.onNotificationTap = [this](QString roomId) { return recordTap(&tappedRooms, std::move(roomId)); };
    services.onLogout = [this] { return countLogout(&logoutCount); };
    services.preferences = preferences;
    services.keyResolver = keyResolver;
    services.apiAuth = apiAuth;
    services.desktopNotifier = notifier;
    services.authTokenSource = authTokens;
    services.endpoint = std::move(endpoint);
    services.storage = storageHealth;
    m_manager = std::make_shared<WebSocketManager>(std::move(services), timing);
    m_manager->setMessageRepository(messages);
    m_manager->setSessionCipher(cipher);
}

// The worker was given a raw pointer to the manager, so it is stopped while the manager is still
// whole. It exists only with the real repositories. Members then go in reverse order of
// declaration, which lets go of the sessions and the manager before the worker object itself.
DesktopHarness::~DesktopHarness() {
    if (syncWorker) syncWorker->dispose();
    m_manager->dispose();
}

// A weak pointer that was never set counts as expired, so a desktop without sessions does not
// wait. The outcome of the wait is ignored: after 10 seconds teardown goes on even if something
// still holds the sessions.
DesktopHarness::StartedWorkEnd::~StartedWorkEnd() {
    if (!sessions.expired()) waitUntil([&] { return sessions.expired(); }, kTeardownLimit);
}

void DesktopHarness::linkIdentity(const EcKeyPair &identity) {
    test::waitFor(keyManager->importKeyPair(identity));
}

void DesktopHarness::enableSessions(const QString &workDir, const QString &phone, const EcKeyPair &identity,
                                    Repositories repositories) {
    // The cipher needs the device id before the first connect makes one.
    auto deviceId = preferences->getString(QStringLiteral("unique_device_id"));
    // An id already in the preferences is kept, so a desktop restarted on the same file stays the
    // same device. A new one is written back at once, so that the preferences and the cipher agree
    // on it.
    if (!deviceId) {
        deviceId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        preferences->setString(QStringLiteral("unique_device_id"), *deviceId);
    }
    auto prekeyApi = m_manager->prekeyApi();
    SessionDevice::Options options;
    options.databasePath = QDir(workDir).filePath(QStringLiteral("desktop.sqlite"));
    options.preferencesPath = QDir(workDir).filePath(QStringLiteral("desktop-sessions.json"));
    options.phone = digitsOnly(phone);
    options.deviceId = *deviceId;
    options.identity = identity;
    options.remoteDirectory = prekeyApi;
    options.remotePublisher = prekeyApi;
    options.contentKeysFromMessages = repositories == Repositories::Real;
    m_sessions = std::make_shared<SessionDevice>(std::move(options));
    m_startedWorkEnd.sessions = m_sessions;

    // Aliasing pointers: each points at a part of the SessionDevice but shares ownership of the
    // whole. Whoever keeps the cipher or the prekey service therefore keeps the database under
    // them alive too, and it is this shared count that StartedWorkEnd watches.
    std::shared_ptr<SessionCipher> cipher(m_sessions, &m_sessions->cipher());
    std::shared_ptr<PrekeyService> prekeys(m_sessions, &m_sessions->prekeys());
    m_manager->setSessionCipher(cipher);
    m_manager->setPrekeyService(prekeys);
    if (repositories == Repositories::Real) attachRealRepositories();
}

void DesktopHarness::attachRealRepositories() {
    AppDatabase &database = m_sessions->database();
    contactRepository = std::make_shared<DefaultContactRepository>(database.contactDao());
    // The manager already holds the switch, so this one assignment moves its contact calls from
    // the fake to the database.
    m_contactSwitch->target = contactRepository;
    messageTransport = std::make_shared<WebSocketMessageTransport>(m_manager.get(), m_manager->pendingDeliveries());
    groupMembers = std::make_shared<GroupMembersCache>(preferences);
    syncWorker = std::make_shared<SyncWorker>(m_manager.get(), nullptr);

    // By default a request is only noted in `cachedMedia`. When useDiskMediaCache has run, the
    // caching service takes the place of this recorder and nothing is added to the list.
    MessageRepositoryDependencies::MediaCaching caching = [this](MessageMediaRefs media) {
        return recordMedia(&cachedMedia, std::move(media));
    };
    if (mediaCaching)
        caching = [service = mediaCaching](MessageMediaRefs media) {
            return service->cacheMediaIfAny(std::move(media));
        };
    MessageRepositoryDependencies dependencies{
        .messageDao = database.messageDao(),
        .pendingActionsDao = database.pendingActionsDao(),
        .mediaOutboxDao = database.mediaOutboxDao(),
        .contacts = contactRepository,
        .identityKeys = keyManager,
        .sessionCipher = std::shared_ptr<SessionCipher>(m_sessions, &m_sessions->cipher()),
        .transport = messageTransport,
        // Work the desktop started can outlive the manager while the harness
        // is torn down; the program wires it the same way.
        .myPhone = [weak = std::weak_ptr<WebSocketManager>(m_manager)] {
            auto alive = weak.lock();
            return alive ? alive->ownPhone() : QString();
        },
        .groupMembers = [members = groupMembers](const QString &groupId) { return members->membersOf(groupId); },
        .cacheMedia = std::move(caching),
        .mediaCache = diskMediaCache ? std::shared_ptr<MediaCache>(diskMediaCache)
                                     : std::shared_ptr<MediaCache>(mediaCache),
        .preferences = preferences,
        .scheduler = syncWorker,
        .newMessageId = {},
    };
    messageRepository = DefaultMessageRepository::create(std::move(dependencies));
    m_manager->setMessageRepository(messageRepository);
}

// Only builds the cache and the service; attachRealRepositories picks them up if they are set by
// then. Called later, it would change these members but not the repository already built from
// them.
void DesktopHarness::useDiskMediaCache(const QString &supportDir) {
    const Paths paths(supportDir, QDir(supportDir).filePath(QStringLiteral("tmp")),
                      QDir(supportDir).filePath(QStringLiteral("cache")));
    diskMediaCache = std::make_shared<DiskMediaCache>(preferences, paths, ServerEndpoint::loopback(m_relay.port()));
    mediaCaching = std::make_shared<MediaCachingService>(diskMediaCache);
}

void DesktopHarness::storeSignedInUser(const QString &phone, const QString &name) {
    preferences->setString(QStringLiteral("phone"), phone);
    preferences->setString(QStringLiteral("name"), name);
}

bool DesktopHarness::connectAndRegister(const QString &phone, const QString &name, const QStringList &contacts) {
    return connectAndRegister([this] { return int(m_relay.receivedOfType(QStringLiteral("register")).size()); },
                              phone, name, contacts);
}

bool DesktopHarness::connectAndRegister(RelayThread &relayThread, const QString &phone) {
    const auto registrations = [&relayThread] {
        int count = 0;
        // `count` is filled in by reference and read on the next line, so this depends on run()
        // returning only after the function has finished on the relay's thread.
        relayThread.run(
            [&count](RelayServer &relay) { count = int(relay.receivedOfType(QStringLiteral("register")).size()); });
        return count;
    };
    return connectAndRegister(registrations, phone, QStringLiteral("Desk"), {});
}

bool DesktopHarness::connectAndRegister(const std::function<int()> &registrations, const QString &phone,
                                        const QString &name, const QStringList &contacts) {
    // Counted before connecting, so that a registration from an earlier connection does not pass
    // for this one: with 1 register frame on record, the wait ends at 2. The answer is false when
    // the wait times out, and also when the connection has closed again by the time the frame is
    // seen.
    const int before = registrations();
    test::waitFor(m_manager->connect(phone, name, std::nullopt, std::nullopt, contacts));
    return waitUntil([&] { return registrations() > before; }) && m_manager->isOpen();
}

// Relies on frames over one connection arriving in the order they were sent. Markers are counted
// rather than looked for, so a second flush waits for a second marker instead of finding the
// first. Without an open connection nothing is sent and the answer is false.
bool DesktopHarness::flushToRelay() {
    // A typing notice to a number no test uses: the relay hands it to no one.
    static const QString nobody = QStringLiteral("999000999");
    const auto markers = [this] {
        int count = 0;
        for (const auto &frame : m_relay.receivedOfType(QStringLiteral("typing")))
            if (frame.value("to", std::string()) == nobody.toStdString()) ++count;
        return count;
    };
    const int before = markers();
    if (!m_manager->isOpen()) return false;
    m_manager->outgoing()->sendTypingStatus(true, nobody);
    return waitUntil([&] { return markers() > before; });
}

bool DesktopHarness::waitForPublishedPrekeys(const QString &phone) {
    return waitUntil([&] {
        // Asked anew on each poll, as the id may not exist yet when the wait starts; until it
        // does, the condition is simply false.
        const auto deviceId = m_manager->deviceId();
        return deviceId && m_relay.directory().remainingPrekeys(phone, *deviceId) > 0;
    });
}

} // namespace velorin::test
