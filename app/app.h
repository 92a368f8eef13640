#pragma once

#include <QPointer>

class QWidget;

namespace velorin {
namespace platform {
class PluginRegistry;
}

// The root of the running app: owns what it puts into the host's view.
class App {
public:
    App(platform::PluginRegistry &registry, QWidget *engineView);
    ~App();
    App(const App &) = delete;
    App &operator=(const App &) = delete;

private:
    platform::PluginRegistry &m_registry;
    QPointer<QWidget> m_root;
};

} // namespace velorin
