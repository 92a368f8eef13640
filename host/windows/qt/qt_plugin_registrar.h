#pragma once

#include "win32/engine_embedding.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace velorin::platform {
class PluginRegistry;
}

namespace velorin::win32 {

// Sees a top-level window message before the window does; a result means
// the plugin handled it.
using TopLevelMessageHandler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

// A native plugin's registrar in the Qt program: the registry the app reads
// its facilities from, the engine's view and the top-level messages.
class QtPluginRegistrar : public PluginRegistrar {
public:
    QtPluginRegistrar(platform::PluginRegistry &registry, const char *name, std::function<HWND()> view,
                      std::vector<TopLevelMessageHandler> &handlers)
        : m_registry(registry), m_name(QString::fromLatin1(name)), m_view(std::move(view)), m_handlers(handlers) {}

    platform::PluginRegistry &Registry() const { return m_registry; }
    const QString &Name() const { return m_name; }
    // The engine's view window; the main window is its root once embedded.
    const std::function<HWND()> &View() const { return m_view; }
    void AddTopLevelMessageHandler(TopLevelMessageHandler handler) { m_handlers.push_back(std::move(handler)); }

private:
    platform::PluginRegistry &m_registry;
    QString m_name;
    std::function<HWND()> m_view;
    std::vector<TopLevelMessageHandler> &m_handlers;
};

} // namespace velorin::win32
