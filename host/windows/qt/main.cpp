#include "qt/qt_engine_embedding.h"
#include "win32/host_entry.h"
#include "win32/version_block.h"

#include <QApplication>

// The Windows program: the diagnostic console and COM first, then Qt, then
// the main window with the app in it. QApplication::exec() runs the same
// GetMessageW/TranslateMessage/DispatchMessageW pump as a plain loop, and keeps
// deleteLater and Qt's shutdown working, which a loop of our own would not.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    velorin::win32::QtEngineEmbedding embedding;
    velorin::win32::PrepareProcess(embedding);
    // The app gets the command line from the host, through the engine's entry arguments.
    static char programName[] = "velorin";
    char *argv[] = {programName, nullptr};
    int argc = 1;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velorin"));
    QApplication::setOrganizationName(QStringLiteral("Velorin"));
    // The settings show, and the update check compares, the version block's version.
    QApplication::setApplicationVersion(QString::fromStdString(velorin::win32::ReadProductVersion()));
    // The window hides into the tray; the program ends when it is destroyed.
    QApplication::setQuitOnLastWindowClosed(false);
    return velorin::win32::RunEngineHost(embedding, [] { QApplication::exec(); });
}
