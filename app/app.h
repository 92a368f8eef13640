#pragma once

#include "composition/bootstrap.h"
#include "composition/providers/providers.h"

#include <QPointer>

#include <memory>

class QWidget;

namespace velorin {
namespace platform {
class PluginRegistry;
}

class CustomKeyboardTarget;
class DeviceSignIn;
class Preferences;
class VelorinApp;

// The root of the running app: the registry of shared objects, the screens
// it puts into the host's view, the desktop integration around the window
// and the background start-up. Destroyed after the event loop has ended:
// the screens go first, then the registry takes its services down.
class App {
public:
    struct Setup {
        // The loaded preferences store.
        std::shared_ptr<Preferences> preferences;
        Providers::Platform platform;
        Bootstrap::Timing timing;
        // Off: only the screens and the desktop integration, no services.
        bool runBootstrap = true;
    };

    // The program's own start: the preferences of the data folder, the
    // host's facilities, the server of the build.
    App(platform::PluginRegistry &registry, QWidget *engineView);
    App(QWidget *engineView, Setup setup);
    ~App();
    App(const App &) = delete;
    App &operator=(const App &) = delete;

    VelorinApp *root() const;
    // The sign-in of a completed device link; outlives the link screen.
    DeviceSignIn &deviceSignIn() const { return *m_signIn; }
    Providers &providers() const { return *m_providers; }

    // The preferences store of the data folder, loaded now. A file that
    // cannot be read is kept aside and the store starts empty.
    static std::shared_ptr<Preferences> loadStartupOverrides(const Paths &paths);

private:
    void showRoot(QWidget *engineView);
    std::unique_ptr<DeviceSignIn> buildDeviceSignIn();
    void initWindows();
    // Hands what was shared into the program ("Open with") to the share of
    // the main screen: this start's files now, a later start's as they come.
    void takeSharedItems();
    // Once, when the preferences file could not be read at this start.
    void tellSettingsWereReset();
    Bootstrap::Pages pages() const;
    // The outbox is loaded once the messaging graph exists and drained on
    // every connection.
    Bootstrap::MediaOutboxHooks mediaOutboxHooks() const;

    std::unique_ptr<Providers> m_providers;
    std::unique_ptr<DeviceSignIn> m_signIn;
    std::unique_ptr<Bootstrap> m_bootstrap;
    QPointer<VelorinApp> m_root;
};

} // namespace velorin
