#include "linux/app_library.h"
#include "linux/engine_view.h"
#include "linux/main_window.h"
#include "plugins/linux_plugins.h"

#include <velorin/platform/plugin_registry.h>

#include <QApplication>
#include <QSystemTrayIcon>

#include <chrono>
#include <cstdio>

#include <sys/stat.h>

namespace {

// With VELORIN_FIRST_FRAME_MARKER set, the program tells on stdout when its
// window first showed a painted frame, on the system's monotonic clock, so a
// measurement that started the process can take the time from its own start.
void markFirstShownFrame(velorin::host::MainWindow &window) {
    if (qEnvironmentVariableIsEmpty("VELORIN_FIRST_FRAME_MARKER")) return;
    QObject::connect(&window, &velorin::host::MainWindow::firstShownFramePainted, &window, [] {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::printf("velorin-first-frame %lld\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
        std::fflush(stdout);
    });
}

} // namespace

int main(int argc, char *argv[]) {
    // Everything the program writes (database, preferences, decrypted media,
    // files on their way out) is for this user's eyes only.
    umask(077);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velorin"));
    QApplication::setOrganizationName(QStringLiteral("Velorin"));
    // The update check compares the published version with this one.
    QApplication::setApplicationVersion(QStringLiteral(VELORIN_VERSION));
    // The desktop ties the window to the program's menu entry and icon by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(VELORIN_APP_ID));

    // A later start must end before it builds anything of its own.
    velorin::host::AppLibrary library(velorin::host::defaultAppLibraryPath());
    const auto claim = library.claimSingleInstance(QApplication::arguments().mid(1));
    if (!claim) {
        std::fprintf(stderr, "Velorin cannot start: %s\n", qPrintable(library.errorString()));
        return 1;
    }
    if (*claim == velorin::platform::InstanceClaim::EndAnotherInstanceShown) return 0;
    if (*claim == velorin::platform::InstanceClaim::EndPortTaken) return 1;

    // The window hides into the tray and menus open while it is hidden: the
    // program ends when the window is closed for good, not with the last
    // visible window.
    QApplication::setQuitOnLastWindowClosed(false);
    velorin::host::MainWindow window;
    QObject::connect(&window, &velorin::host::MainWindow::closed, &application, &QCoreApplication::quit);
    velorin::platform::PluginRegistry registry;
    velorin::host::registerLinuxPlugins(registry, &window);

    if (!library.start(registry, window.engineView())) {
        std::fprintf(stderr, "Velorin cannot start: %s\n", qPrintable(library.errorString()));
        return 1;
    }
    markFirstShownFrame(window);
    if (!velorin::host::MainWindow::startsInTray(QApplication::arguments(), QSystemTrayIcon::isSystemTrayAvailable()))
        window.showAfterFirstFrame();
    const int exitCode = application.exec();
    library.stop();
    return exitCode;
}
