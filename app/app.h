#pragma once

#include <QPointer>

#include <memory>

class QWidget;

namespace velorin {
class DesktopTrayService;
namespace platform {
class PluginRegistry;
}

class CustomKeyboardTarget;
class Preferences;
class UiSettings;
class VelorinApp;
struct SessionState;
template <typename T>
class StateValue;

// The root of the running app: owns what it puts into the host's view and
// the desktop integration around the window.
class App {
public:
    // Loads the preferences from the program's data folder.
    App(platform::PluginRegistry &registry, QWidget *engineView);
    App(platform::PluginRegistry &registry, QWidget *engineView, std::shared_ptr<Preferences> preferences);
    ~App();
    App(const App &) = delete;
    App &operator=(const App &) = delete;

    VelorinApp *root() const;
    UiSettings &settings() const { return *m_settings; }
    CustomKeyboardTarget &keyboardTarget() const { return *m_keyboardTarget; }

private:
    void startDesktopIntegration();

    platform::PluginRegistry &m_registry;
    std::shared_ptr<Preferences> m_preferences;
    std::unique_ptr<StateValue<SessionState>> m_session;
    std::unique_ptr<UiSettings> m_settings;
    std::unique_ptr<CustomKeyboardTarget> m_keyboardTarget;
    QPointer<VelorinApp> m_root;
    std::unique_ptr<DesktopTrayService> m_tray;
};

} // namespace velorin
