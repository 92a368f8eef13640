#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace velorin::test {
class PrivateSessionBus;
} // namespace velorin::test

namespace velorin::host {

struct ToolOutput {
    bool finished = false;
    int exitCode = -1;
    QString text;
};

// Runs a tool to its end (or `limit`) with the event loop turning meanwhile:
// the relay and the simulated devices of a check answer the program from it.
ToolOutput runTool(const QString &program, const QStringList &arguments,
                   std::chrono::milliseconds limit = std::chrono::seconds(10),
                   const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

// Whether `program` has ended within `limit`. QProcess::waitForFinished
// answers false for a program whose end an earlier turn of the event loop
// (runTool, waitUntil) already took in, so the checks wait on its state.
bool waitForExit(QProcess &program, std::chrono::milliseconds limit);

// Whether the running program has mapped a library whose file name starts
// with `fileName`.
bool hasLoaded(const QProcess &program, const QString &fileName);

// The program's windows as the X server lists them: the 1280×720 main window
// and the small tray icons, by their class "velorin".
struct ProgramWindows {
    QString mainWindow;
    // Every main window, for checks that run two programs.
    QStringList mainWindows;
    QStringList trayIcons;
    // The absolute centre of the first tray icon.
    int iconX = 0;
    int iconY = 0;
};

ProgramWindows programWindows();
bool isViewable(const QString &window);
// Where `window` stands on the screen; empty when the X server knows no such window.
QRect screenAreaOf(const QString &window);
// Clicks the left button at the screen point `at`.
void clickAt(const QPoint &at);
bool isActive(const QString &window);
// Asks the window manager to close `window` the way a user does, until
// `closed` holds.
bool requestClose(const QString &window, const std::function<bool()> &closed);
// A port nothing listens on at the moment.
quint16 freePort();
// A helper process that lives as long as the test.
std::unique_ptr<QProcess> startProcess(const QString &program, const QStringList &arguments,
                                       const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                                       const QString &workingFolder = {});
void stop(QProcess &process);

// A session bus of its own with an unlocked keyring on it, for a program
// that stores secrets (a linked device does).
class PrivateKeyring {
public:
    PrivateKeyring();
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring &) = delete;
    PrivateKeyring &operator=(const PrivateKeyring &) = delete;

    // Starts both with `environment`, where it then names the bus.
    void start(QProcessEnvironment &environment);

private:
    std::unique_ptr<test::PrivateSessionBus> m_sessionBus;
    std::unique_ptr<QProcess> m_keyring;
};

// The program as a user starts it: a fresh home, a real display with a
// window manager. Runs itself again inside a virtual display first, where
// the test process itself is a client of that display and can read the
// screen.
class WholeProgram : public ::testing::Test {
protected:
    WholeProgram();
    ~WholeProgram() override;
    void SetUp() override;
    void TearDown() override;

    void startTrayHost();
    // A private keyring for the program.
    void startKeyring();
    void setVariable(const QString &name, const QString &value) { m_environment.insert(name, value); }
    void unsetVariable(const QString &name) { m_environment.remove(name); }
    QString variable(const QString &name) const { return m_environment.value(name); }
    // Adds `option` to the sanitizer build's runtime options for the
    // program; the plain build reads none.
    void addSanitizerOption(const QString &option);
    // The program's environment with `home` as its home and runtime folder,
    // for a second program on the same display.
    QProcessEnvironment environmentAt(const QString &home) const;
    std::unique_ptr<QProcess> startProgram(const QStringList &arguments = {});
    // The program started with `environment` in place of its own.
    std::unique_ptr<QProcess> startProgramWith(const QProcessEnvironment &environment);
    // `program` (a copy of the program's executable, say) started in `workingFolder`.
    std::unique_ptr<QProcess> startProgramAt(const QString &program, const QString &workingFolder,
                                             const QStringList &arguments = {});

    // Waits until the program's main window is shown and active, with
    // `trayIcons` icons in the tray; answers the window.
    QString waitForActiveWindow(int trayIcons);

    // The single-instance guard's socket: the home is the runtime folder.
    QString instanceEndpoint() const { return m_home.filePath(QStringLiteral("velorin/instance")); }
    // The fresh home the program runs in.
    QString home() const { return m_home.path(); }

    // True in this process when the check ran in the virtual display's child.
    bool checkedInVirtualDisplay() const { return m_checkedInVirtualDisplay; }

private:
    bool m_checkedInVirtualDisplay = false;
    QTemporaryDir m_home;
    QProcessEnvironment m_environment;
    std::unique_ptr<QProcess> m_windowManager;
    std::unique_ptr<QProcess> m_trayHost;
    std::unique_ptr<PrivateKeyring> m_keyring;
};

} // namespace velorin::host
