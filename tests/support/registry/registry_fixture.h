#pragma once

#include "composition/providers/providers.h"
#include "support/database_fixture.h"

#include <chrono>
#include <memory>

namespace velorin {
class AppDatabase;
class ChatSyncService;
class Preferences;
class VelorinApp;
} // namespace velorin

namespace velorin::platform {
class LocationService;
class PluginRegistry;
} // namespace velorin::platform

namespace velorin::test {

class FakeFileOpener;
class FakeLocalNotifications;
class FakeSecureStorage;
class FixedLocale;

// A registry as the start-up makes it, over a test database and preferences
// in a fresh folder, fake platform facilities and an English UI; its server
// is a loopback port where nothing answers unless `endpoint` is changed
// before `makeRegistry`. Tests override entries between `makeRegistry` and
// the first read.
class RegistryTest : public DatabaseTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds `providers` with the preferences and the database provided.
    void makeRegistry(bool providePreferences = true);
    // Puts in place of the registry's sync service one over the registry's
    // parts whose manual start waits `manualWait` for the other device.
    // Call after `makeRegistry`, before the first read.
    std::shared_ptr<ChatSyncService> overrideChatSync(std::chrono::milliseconds manualWait);

    std::shared_ptr<FakeSecureStorage> secureStorage;
    std::shared_ptr<FakeLocalNotifications> localNotifications;
    std::shared_ptr<FixedLocale> locale;
    std::shared_ptr<FakeFileOpener> fileOpener;
    // None unless a test sets one before `makeRegistry`.
    std::shared_ptr<platform::LocationService> location;
    // The named channels' native sides; a test registers handlers before use.
    std::shared_ptr<platform::PluginRegistry> channels;
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<AppDatabase> database;
    ServerEndpoint endpoint = ServerEndpoint::loopback(1);
    std::unique_ptr<Providers> providers;
};

// The registry with the program's root over it, made by `makeRoot` once the
// test has overridden the entries it needs; the root goes before the registry.
class RegistryRootTest : public RegistryTest {
protected:
    void TearDown() override;

    void makeRoot();

    std::unique_ptr<VelorinApp> root;
};

} // namespace velorin::test
