#pragma once

#include <QPointer>

#include <memory>

class QWidget;

namespace velorin {
class DesktopTrayService;
namespace platform {
class PluginRegistry;
}

// The root of the running app: owns what it puts into the host's view and
// the desktop integration around the window.
class App {
public:
    App(platform::PluginRegistry &registry, QWidget *engineView);
    ~App();
    App(const App &) = delete;
    App &operator=(const App &) = delete;

private:
    void startDesktopIntegration();

    platform::PluginRegistry &m_registry;
    QPointer<QWidget> m_root;
    std::unique_ptr<DesktopTrayService> m_tray;
};

} // namespace velorin
