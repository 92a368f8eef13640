/*
 * Loads the app as a shared library and drives it through C functions resolved by name. Claiming
 * the instance and starting both go through load(), which does nothing the second time, so either
 * may come first. A successful start keeps the app's handle and its destroy function, and stop()
 * uses the pair. Failures leave their text in m_error.
 */
#include "linux/app_library.h"

#include <velorin/platform/app_entry.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>

#include <vector>

namespace velorin::host {

AppLibrary::AppLibrary(const QString &path) : m_library(path) {}

AppLibrary::~AppLibrary() {
    stop();
}

bool AppLibrary::load() {
    if (m_library.isLoaded() || m_library.load()) return true;
    m_error = m_library.errorString();
    return false;
}

std::optional<platform::InstanceClaim> AppLibrary::claimSingleInstance(const QStringList &arguments) {
    if (!load()) return std::nullopt;
    auto claimFn = reinterpret_cast<VelorinAppClaimInstanceFn>(m_library.resolve(platform::kAppClaimInstanceSymbol));
    if (!claimFn) {
        m_error = QStringLiteral("The app library has no instance claim: %1").arg(m_library.fileName());
        return std::nullopt;
    }
    // The byte arrays own the text and the pointers only borrow it, so both vectors must live
    // until claimFn returns.
    std::vector<QByteArray> utf8;
    utf8.reserve(static_cast<size_t>(arguments.size()));
    for (const QString &argument : arguments) utf8.push_back(argument.toUtf8());
    std::vector<const char *> pointers;
    pointers.reserve(utf8.size());
    for (const QByteArray &argument : utf8) pointers.push_back(argument.constData());
    return static_cast<platform::InstanceClaim>(
        claimFn(platform::kAppAbiVersion, pointers.data(), static_cast<int>(pointers.size())));
}

bool AppLibrary::start(platform::PluginRegistry &registry, QWidget *engineView) {
    return start(registry, engineView, platform::kAppAbiVersion);
}

bool AppLibrary::start(platform::PluginRegistry &registry, QWidget *engineView, int abiVersion) {
    if (m_handle) return true;
    if (!load()) return false;
    auto startFn = reinterpret_cast<VelorinAppStartFn>(m_library.resolve(platform::kAppStartSymbol));
    auto destroyFn = reinterpret_cast<VelorinAppDestroyFn>(m_library.resolve(platform::kAppDestroySymbol));
    // Both functions are required before the app starts, so it cannot run without a way to tear it
    // down.
    if (!startFn || !destroyFn) {
        m_error = QStringLiteral("The app library has no entry point: %1").arg(m_library.fileName());
        return false;
    }
    m_handle = startFn(abiVersion, &registry, engineView);
    if (!m_handle) {
        m_error = QStringLiteral("The app library refused to start (interface version %1)").arg(abiVersion);
        return false;
    }
    m_destroy = destroyFn;
    return true;
}

// Clearing the handle makes a second call do nothing: main() stops the app while its window still
// exists, and the destructor calls this again.
void AppLibrary::stop() {
    if (m_handle && m_destroy) m_destroy(m_handle);
    m_handle = nullptr;
}

QString defaultAppLibraryPath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/libapp.so"));
}

} // namespace velorin::host
