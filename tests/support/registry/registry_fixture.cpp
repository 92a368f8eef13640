/*
 * Sets up and takes down a provider registry built on fakes for tests. SetUp makes the parts,
 * makeRegistry hands them to a new registry, and a test may then override entries before anything
 * reads them. The fixture keeps its own shared pointers to the parts, so a test can inspect them
 * while the registry runs.
 */
#include "support/registry/registry_fixture.h"

#include "core/crypto/encryption_key_manager.h"
#include "core/utils/preferences.h"
#include "data/local/app_database.h"
#include "infra/sync/chat_sync_service.h"
#include "support/fakes/fake_platform.h"
#include "support/fakes/fake_secure_storage.h"
#include "support/fakes/fixed_locale.h"

#include <velorin/platform/location_service.h>
#include <velorin/platform/plugin_registry.h>
#include "velorin_app.h"

#include <QCoreApplication>

namespace velorin::test {

void RegistryTest::SetUp() {
    DatabaseTest::SetUp();
    secureStorage = std::make_shared<FakeSecureStorage>();
    localNotifications = std::make_shared<FakeLocalNotifications>();
    locale = std::make_shared<FixedLocale>(QLocale(QLocale::English));
    fileOpener = std::make_shared<FakeFileOpener>();
    channels = std::make_shared<platform::PluginRegistry>();
    preferences = std::make_shared<Preferences>(tempPath(QStringLiteral("shared_preferences.json")));
    database = std::shared_ptr<AppDatabase>(makeDatabase());
}

void RegistryTest::TearDown() {
    // Opens a gate the test may have left shut, before the registry that uses these notifications
    // goes.
    if (localNotifications->initializeGate) localNotifications->initializeGate->set();
    // The registry goes first, so the database is settled after its owner has let go of it.
    providers.reset();
    settleDatabase(*database);
    QCoreApplication::sendPostedEvents();
}

void RegistryTest::makeRegistry(bool providePreferences) {
    Providers::Platform platform;
    platform.secureStorage = secureStorage;
    platform.localNotifications = localNotifications;
    platform.paths = Paths(tempPath(QStringLiteral("support")), tempPath(QStringLiteral("tmp")),
                           tempPath(QStringLiteral("cache")));
    platform.endpoint = endpoint;
    platform.locale = locale;
    platform.fileOpener = fileOpener;
    platform.location = location;
    platform.channels = channels.get();
    providers = std::make_unique<Providers>(std::move(platform));
    // Passing false leaves the preferences entry as the registry makes it, though the fixture's
    // own object still exists.
    if (providePreferences) providers->entries.sharedPreferences.override(preferences);
    providers->entries.appDatabase.override(database);
}

// The root is built from objects the registry handed out, so it must be gone before the base class
// drops the registry.
void RegistryRootTest::TearDown() {
    root.reset();
    RegistryTest::TearDown();
}

// Reads two registry entries, so overrides of those have to be in place by now.
void RegistryRootTest::makeRoot() {
    root = std::make_unique<VelorinApp>(*providers->uiSettings(), *providers->customKeyboardTarget());
}

// Reads the registry's database, socket, media cache, keys and avatars at once, so any override of
// these has to come before this call. Timings other than the manual wait keep their defaults.
std::shared_ptr<ChatSyncService> RegistryTest::overrideChatSync(std::chrono::milliseconds manualWait) {
    ChatSyncService::Services services;
    services.database = providers->appDatabase();
    services.socket = providers->webSocketManager();
    services.mediaCache = providers->mediaCache();
    services.keyManager = providers->encryptionKeyManager();
    services.avatarStore = providers->avatarStore();
    services.locale = locale;
    services.temporaryFolder = providers->platform().paths.temporaryDir();
    ChatSyncService::Timing timing;
    timing.manualWait = manualWait;
    auto sync = std::make_shared<ChatSyncService>(std::move(services), timing);
    providers->entries.chatSyncService.override(sync);
    return sync;
}

} // namespace velorin::test
