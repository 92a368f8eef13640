#include "linux/app_library.h"
#include "linux/engine_view.h"
#include "linux/main_window.h"
#include "plugins/linux_plugins.h"

#include <velorin/platform/plugin_registry.h>

#include <QApplication>
#include <QSystemTrayIcon>
#include <cstdio>

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velorin"));
    QApplication::setOrganizationName(QStringLiteral("Velorin"));

    // A later start must end before it builds anything of its own.
    velorin::host::AppLibrary library(velorin::host::defaultAppLibraryPath());
    const auto claim = library.claimSingleInstance();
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
    if (!velorin::host::MainWindow::startsInTray(QApplication::arguments(), QSystemTrayIcon::isSystemTrayAvailable()))
        window.showAfterFirstFrame();
    const int exitCode = application.exec();
    library.stop();
    return exitCode;
}
