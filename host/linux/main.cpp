#include "linux/app_library.h"
#include "linux/engine_view.h"
#include "linux/main_window.h"
#include "plugins/linux_plugins.h"

#include <velorin/platform/plugin_registry.h>

#include <QApplication>
#include <cstdio>

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velorin"));
    QApplication::setOrganizationName(QStringLiteral("Velorin"));

    velorin::host::MainWindow window;
    velorin::platform::PluginRegistry registry;
    velorin::host::registerLinuxPlugins(registry);

    velorin::host::AppLibrary library(velorin::host::defaultAppLibraryPath());
    if (!library.start(registry, window.engineView())) {
        std::fprintf(stderr, "Velorin cannot start: %s\n", qPrintable(library.errorString()));
        return 1;
    }
    window.showAfterFirstFrame();
    const int exitCode = application.exec();
    library.stop();
    return exitCode;
}
