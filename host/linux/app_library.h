#pragma once

#include <velorin/platform/app_entry.h>

#include <QLibrary>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace velorin::platform {
class PluginRegistry;
}

namespace velorin::host {

// The app library, loaded at run time from beside the program.
class AppLibrary {
public:
    explicit AppLibrary(const QString &path);
    ~AppLibrary();
    AppLibrary(const AppLibrary &) = delete;
    AppLibrary &operator=(const AppLibrary &) = delete;

    // Loads the library and asks it whether this process may run, handing it
    // the arguments after the program's path; none when the library cannot be
    // loaded (`errorString` says why). Call before any window exists.
    std::optional<platform::InstanceClaim> claimSingleInstance(const QStringList &arguments);
    // Loads the library, resolves its entry and starts it in `engineView`.
    // On failure `errorString` says why.
    bool start(platform::PluginRegistry &registry, QWidget *engineView, int abiVersion);
    bool start(platform::PluginRegistry &registry, QWidget *engineView);
    // Tears the app down; the library stays loaded until this object dies.
    void stop();

    bool isRunning() const { return m_handle != nullptr; }
    QString errorString() const { return m_error; }

private:
    bool load();

    QLibrary m_library;
    void *m_handle = nullptr;
    void (*m_destroy)(void *) = nullptr;
    QString m_error;
};

// `data/libapp.so` beside the running program.
QString defaultAppLibraryPath();

} // namespace velorin::host
