#include "support/wait_for.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include <memory>

using namespace std::chrono_literals;

namespace velorin::host {
namespace {

// Set in the child that runs inside the virtual display.
constexpr const char *kChildVariable = "VELORIN_WHOLE_PROGRAM_CHILD";
const QStringList kTools = {QStringLiteral("xvfb-run"), QStringLiteral("openbox"), QStringLiteral("trayer"),
                            QStringLiteral("xdotool"),  QStringLiteral("nc"),      QStringLiteral("xwininfo"),
                            QStringLiteral("xprop")};

struct Output {
    bool finished = false;
    int exitCode = -1;
    QString text;
};

Output runTool(const QString &program, const QStringList &arguments, std::chrono::milliseconds limit = 10s) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Output output;
    output.finished = process.waitForFinished(static_cast<int>(limit.count()));
    if (!output.finished) process.kill();
    process.waitForFinished();
    output.exitCode = process.exitCode();
    output.text = QString::fromLocal8Bit(process.readAll());
    return output;
}

// The program's windows as the X server lists them: the 1280×720 main window
// and the small tray icons, by their class "velorin".
struct ProgramWindows {
    QString mainWindow;
    QStringList trayIcons;
    // The absolute centre of the first tray icon.
    int iconX = 0;
    int iconY = 0;
};

ProgramWindows programWindows() {
    static const QRegularExpression line(
        QStringLiteral(R"((0x[0-9a-f]+) "Velorin": \("velorin" "Velorin"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))"));
    ProgramWindows windows;
    const auto tree = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    for (const auto &match : line.globalMatch(tree.text)) {
        const int width = match.captured(2).toInt();
        const int height = match.captured(3).toInt();
        if (width == 1280 && height == 720) {
            windows.mainWindow = match.captured(1);
        } else if (width <= 64 && height <= 64) {
            if (windows.trayIcons.isEmpty()) {
                windows.iconX = match.captured(4).toInt() + width / 2;
                windows.iconY = match.captured(5).toInt() + height / 2;
            }
            windows.trayIcons.append(match.captured(1));
        }
    }
    return windows;
}

bool isViewable(const QString &window) {
    return runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}).text.contains(QStringLiteral("IsViewable"));
}

bool isActive(const QString &window) {
    const auto active = runTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
    bool ok = false;
    const auto id = window.toULongLong(&ok, 16);
    return ok && active.exitCode == 0 && active.text.trimmed().toULongLong() == id;
}

// Asks the window manager to close `window` the way a user does, until
// `closed` holds. Under load a key press can reach the display before the
// window manager has given the window the keyboard, so the request is made
// again while it has not taken effect.
bool requestClose(const QString &window, const std::function<bool()> &closed) {
    return test::waitUntil(
        [&] {
            runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
            runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+F4")});
            return test::waitUntil(closed, 2s);
        },
        20s);
}

// A port nothing listens on at the moment.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool windowManagerRuns() {
    return runTool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
        .text.contains(QStringLiteral("window id"));
}

// A helper process that lives as long as the test.
std::unique_ptr<QProcess> startProcess(const QString &program, const QStringList &arguments,
                                       const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment()) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(program, arguments);
    EXPECT_TRUE(process->waitForStarted(10000)) << program.toStdString();
    return process;
}

void stop(QProcess &process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(5000)) process.kill();
    process.waitForFinished();
}

// Runs this one test again inside a virtual display, where the program runs
// for real with a window manager and a tray host.
void runInVirtualDisplay() {
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString::fromLatin1(test->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(test->name());
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kChildVariable), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // xvfb-run picks the first free display from its start number, and two
    // runs starting together can pick the same one: each run starts its
    // search somewhere else.
    const QString firstDisplay = QString::number(100 + QCoreApplication::applicationPid() % 20000);
    child.start(QStringLiteral("xvfb-run"), {QStringLiteral("-a"), QStringLiteral("-n"), firstDisplay, QStringLiteral("-s"),
                                             QStringLiteral("-screen 0 1600x900x24"),
                                             QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + name});
    const bool finished = child.waitForFinished(100000);
    if (!finished) child.kill();
    child.waitForFinished();
    const QByteArray output = child.readAll();
    EXPECT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// The program as a user starts it: a fresh home, a real display with a
// window manager. Runs itself again inside a virtual display first.
class WholeProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!qEnvironmentVariableIsSet(kChildVariable)) {
            for (const auto &tool : kTools)
                if (QStandardPaths::findExecutable(tool).isEmpty())
                    GTEST_SKIP() << tool.toStdString() << " is not installed (scripts/setup installs it)";
            runInVirtualDisplay();
            m_checkedInVirtualDisplay = true;
            return;
        }
        ASSERT_TRUE(m_home.isValid());
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_environment.remove(QLatin1String(kChildVariable));
        m_environment.insert(QStringLiteral("HOME"), m_home.path());
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        // Its own instance port, so that runs on one machine leave each other alone.
        m_environment.insert(QStringLiteral("VELORIN_INSTANCE_PORT"), QString::number(m_port));
        // Read only by the sanitizer build.
        m_environment.insert(QStringLiteral("LSAN_OPTIONS"),
                             QStringLiteral("suppressions=") + QStringLiteral(VELORIN_THIRD_PARTY_LEAKS));
        m_windowManager = startProcess(QStringLiteral("openbox"), {});
        ASSERT_TRUE(test::waitUntil(windowManagerRuns, 20s));
    }

    void TearDown() override {
        if (m_trayHost) stop(*m_trayHost);
        if (m_windowManager) stop(*m_windowManager);
    }

    void startTrayHost() {
        m_trayHost = startProcess(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"),
                                                             QStringLiteral("--align"), QStringLiteral("right"),
                                                             QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                                                             QStringLiteral("--width"), QStringLiteral("40"),
                                                             QStringLiteral("--height"), QStringLiteral("30")});
        ASSERT_TRUE(test::waitUntil(
            [] {
                return runTool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")})
                    .text.contains(QStringLiteral("\"panel\""));
            },
            20s));
    }

    std::unique_ptr<QProcess> startProgram(const QStringList &arguments = {}) {
        return startProcess(QStringLiteral(VELORIN_PROGRAM_PATH), arguments, m_environment);
    }

    // Waits until the program's main window is shown and active, with
    // `trayIcons` icons in the tray; answers the window.
    QString waitForActiveWindow(int trayIcons) {
        QString window;
        const bool shown = test::waitUntil(
            [&] {
                const auto windows = programWindows();
                window = windows.mainWindow;
                return !window.isEmpty() && isViewable(window) && isActive(window) &&
                       windows.trayIcons.size() == trayIcons;
            },
            30s);
        EXPECT_TRUE(shown) << "window " << window.toStdString();
        return shown ? window : QString();
    }

    quint16 instancePort() const { return m_port; }

    // True in this process when the check ran in the virtual display's child.
    bool checkedInVirtualDisplay() const { return m_checkedInVirtualDisplay; }

private:
    bool m_checkedInVirtualDisplay = false;
    QTemporaryDir m_home;
    QProcessEnvironment m_environment;
    quint16 m_port = freePort();
    std::unique_ptr<QProcess> m_windowManager;
    std::unique_ptr<QProcess> m_trayHost;
};

TEST_F(WholeProgram, OneInstanceClosesIntoTheTrayComesBackOnShowAndQuitsFromTheTray) {
    if (checkedInVirtualDisplay()) return;
    startTrayHost();

    // A: the first instance, with its window active and one tray icon.
    auto first = startProgram();
    const QString window = waitForActiveWindow(1);
    ASSERT_FALSE(window.isEmpty());

    // B: ends with 0 and brings A's window back to the front.
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QStringLiteral("--sync"), window});
    ASSERT_TRUE(test::waitUntil([&] { return !isViewable(window); }, 10s));
    auto second = startProgram();
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(test::waitUntil([&] { return isViewable(window) && isActive(window); }, 10s));
    EXPECT_EQ(programWindows().trayIcons.size(), 1);

    // A close request hides the window; the program keeps running.
    ASSERT_TRUE(requestClose(window, [&] { return !isViewable(window); }));
    EXPECT_EQ(first->state(), QProcess::Running);

    // "show" on the port brings it back.
    const auto shown = runTool(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("printf show | nc -q0 127.0.0.1 ") + QString::number(instancePort())});
    EXPECT_EQ(shown.exitCode, 0) << shown.text.toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return isViewable(window) && isActive(window); }, 10s));

    // A connection that sends nothing is closed by the instance and changes nothing.
    ASSERT_TRUE(requestClose(window, [&] { return !isViewable(window); }));
    const auto silent = runTool(QStringLiteral("nc"), {QStringLiteral("-d"), QStringLiteral("127.0.0.1"), QString::number(instancePort())}, 20s);
    EXPECT_TRUE(silent.finished) << "the instance left a silent connection open";
    EXPECT_FALSE(isViewable(window));
    EXPECT_EQ(first->state(), QProcess::Running);

    // The tray menu's "Quit" ends the program with 0.
    const auto windows = programWindows();
    ASSERT_EQ(windows.trayIcons.size(), 1);
    runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(windows.iconX),
                                        QString::number(windows.iconY), QStringLiteral("click"), QStringLiteral("3")});
    ASSERT_TRUE(test::waitUntil(
        [&] {
            static const QRegularExpression menu(QStringLiteral(R"("Velorin": \("velorin" "Velorin"\)\s+\d+x\d+\+)"));
            return programWindows().trayIcons.size() + 1 <
                   runTool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}).text.count(menu);
        },
        10s))
        << "no tray menu opened";
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
    ASSERT_TRUE(first->waitForFinished(20000));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
}

TEST_F(WholeProgram, StartedAtLoginWithoutATrayItShowsItsWindow) {
    if (checkedInVirtualDisplay()) return;
    auto program = startProgram({QStringLiteral("--start-in-tray")});
    const QString window = waitForActiveWindow(0);
    ASSERT_FALSE(window.isEmpty()) << "nothing could bring a hidden window back";
    ASSERT_TRUE(requestClose(window, [&] { return program->state() == QProcess::NotRunning; }));
}

TEST_F(WholeProgram, WithoutATrayTheCloseButtonEndsTheProgramInsteadOfHidingItsOnlyWindow) {
    if (checkedInVirtualDisplay()) return;
    auto program = startProgram();
    const QString window = waitForActiveWindow(0);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(requestClose(window, [&] { return program->state() == QProcess::NotRunning; }))
        << "the window was hidden with no tray to bring it back";
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
}

TEST_F(WholeProgram, APortHeldByAnotherProgramIsToldToTheUserAndTheStartFails) {
    if (checkedInVirtualDisplay()) return;
    // Holds the port and never answers: the kernel completes the connections.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, instancePort())) << holder.errorString().toStdString();

    auto program = startProgram();
    QString dialog;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto found = runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                   QStringLiteral("--name"), QStringLiteral("^Velorin$")});
            dialog = found.text.trimmed();
            return found.exitCode == 0 && !dialog.isEmpty();
        },
        30s))
        << "no message for the user";
    EXPECT_TRUE(programWindows().mainWindow.isEmpty());
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), dialog});
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(program->waitForFinished(20000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 1);
}

} // namespace
} // namespace velorin::host
