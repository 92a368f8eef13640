/*
 * Runs each check twice over: the outer test process only starts itself again under xvfb-run with
 * a marker variable set, and the inner one, finding the marker, does the real work on that private
 * display. There the fixture builds an environment around a fresh home, starts a window manager
 * and, on request, a tray host and a keyring, and hands that environment to the programs it
 * starts. What happens on the display is learned by running X tools and parsing their text, so
 * nearly every question is a fresh process whose answer holds only for that moment. Waiting
 * therefore means asking again until a limit passes.
 */
#include "whole_program.h"

#include "support/session_bus/private_session_bus.h"
#include "support/wait_for.h"
#include "support/build_paths.h"
#include "support/process_group.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>

using namespace std::chrono_literals;

namespace velorin::host {

namespace {

// Set in the child that runs inside the virtual display.
constexpr const char *kChildVariable = "VELORIN_WHOLE_PROGRAM_CHILD";
// A last stop for a check that hangs. Every wait of a check has a limit of
// its own that holds on a loaded machine with two cores, and grows with the
// machine's load as this does; a check that fails reports the wait that
// failed well before this.
constexpr std::chrono::milliseconds kChildLimit{420000};
// SetUp looks for each of these on the PATH in the outer process and skips the check when one is
// missing. A tool newly used by a helper here belongs in the list too, or its absence shows up as
// a failed wait instead of a skip.
const QStringList kTools = {QStringLiteral("xvfb-run"), QStringLiteral("openbox"), QStringLiteral("trayer"),
                            QStringLiteral("xdotool"),  QStringLiteral("nc"),      QStringLiteral("xwininfo"),
                            QStringLiteral("xprop"),    QStringLiteral("zbarimg"), QStringLiteral("dbus-daemon"),
                            QStringLiteral("dbus-send"), QStringLiteral("gnome-keyring-daemon"),
                            QStringLiteral("tesseract")};

// A window manager that follows the EWMH standard sets this property on the root window once it is
// ready, and xprop then prints it with the words "window id". Without the property xprop prints
// another text, so the answer is false.
bool windowManagerRuns() {
    return runTool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
        .text.contains(QStringLiteral("window id"));
}

// Runs this one test again inside a virtual display, where the program runs
// for real with a window manager and a tray host.
void runInVirtualDisplay() {
    // Suite and test name together form the exact filter for the child, so it runs this one test
    // and nothing else of the executable.
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString::fromLatin1(test->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(test->name());
    auto environment = QProcessEnvironment::systemEnvironment();
    // SetUp branches on this variable. Without it the child would take the outer branch as well
    // and start yet another display, without end.
    environment.insert(QLatin1String(kChildVariable), QStringLiteral("1"));
    // The test itself reads the virtual screen.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // A group of its own: xvfb-run is a shell script, and killing only the
    // shell would leave the display, the test and the program it started
    // running on, beside the next check.
    test::leadOwnGroup(child);
    // xvfb-run picks the first free display from its start number, and two
    // runs starting together can pick the same one: each run starts its
    // search somewhere else.
    const QString firstDisplay = QString::number(100 + QCoreApplication::applicationPid() % 20000);
    // The start number lies between 100 and 20099: process 45123 gives 100 + 5123 = 5223. From
    // there "-a" lets xvfb-run move on to the next number when a display is taken.
    child.start(QStringLiteral("xvfb-run"), {QStringLiteral("-a"), QStringLiteral("-n"), firstDisplay, QStringLiteral("-s"),
                                             QStringLiteral("-screen 0 1600x900x24"),
                                             QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + name});
    const bool finished = child.waitForFinished(int(test::scaledLimit(kChildLimit).count()));
    if (!finished) test::endGroup(child);
    const QByteArray output = child.readAll();
    EXPECT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // An exit code of 0 is not enough, as GoogleTest also exits with 0 when the test was skipped.
    // The count in this line is 1 only when the test really ran and passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace

// Polls the process state through waitUntil instead of blocking in waitForFinished, which would
// keep this process from answering the program. The exit code is filled in whatever happened, so
// `finished` is what tells a tool that ended by itself from one that never started or was killed
// at the limit.
ToolOutput runTool(const QString &program, const QStringList &arguments, std::chrono::milliseconds limit,
                   const QProcessEnvironment &environment) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ToolOutput output;
    output.finished = process.waitForStarted() &&
                      test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, limit);
    if (!output.finished) process.kill();
    // After a kill the process still has to be collected, so that its remaining output can be read
    // and the QProcess isn't destroyed while running.
    process.waitForFinished();
    output.exitCode = process.exitCode();
    output.text = QString::fromLocal8Bit(process.readAll());
    return output;
}

bool waitForExit(QProcess &program, std::chrono::milliseconds limit) {
    return test::waitUntil([&] { return program.state() == QProcess::NotRunning; }, limit);
}

// The slash ties the match to the start of a name and nothing ties its end: "libssl" is found in
// "/usr/lib/libssl.so.3". Answers false when the maps cannot be opened, as when the program has
// already ended.
bool hasLoaded(const QProcess &program, const QString &fileName) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    if (!maps.open(QIODevice::ReadOnly)) return false;
    return maps.readAll().contains((QLatin1Char('/') + fileName).toUtf8());
}

ProgramWindows programWindows() {
    // Matches a line such as: 0x1a00007 "Velorin": ("velorin" "Velorin")  1280x720+0+0  +160+90.
    // The captures are the id, the width, the height and the last pair, 160 and 90, which is the
    // absolute position; the pair before it is relative to the parent window and is passed over.
    static const QRegularExpression line(
        QStringLiteral(R"((0x[0-9a-f]+) "Velorin": \("velorin" "Velorin"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))"));
    ProgramWindows windows;
    const auto tree = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    for (const auto &match : line.globalMatch(tree.text)) {
        const int width = match.captured(2).toInt();
        const int height = match.captured(3).toInt();
        // Size alone tells the windows apart, and a window of any other size is left out. With two
        // programs running, `mainWindow` ends up as the last one listed, while `mainWindows` keeps
        // both.
        if (width == 1280 && height == 720) {
            windows.mainWindow = match.captured(1);
            windows.mainWindows.append(match.captured(1));
        } else if (width <= 64 && height <= 64) {
            if (windows.trayIcons.isEmpty()) {
                // The centre is the corner plus half the size: an icon 24 wide at x 1570 gives
                // 1570 + 12 = 1582.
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

QRect screenAreaOf(const QString &window) {
    // The position and the size stand on different lines of the output with others between them,
    // which [\s\S]* steps over, as a plain dot would stop at a line break.
    static const QRegularExpression geometry(QStringLiteral(
        R"(Absolute upper-left X:\s+(-?\d+)\s+Absolute upper-left Y:\s+(-?\d+)[\s\S]*Width:\s+(\d+)\s+Height:\s+(\d+))"));
    const auto match = geometry.match(runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}).text);
    if (!match.hasMatch()) return {};
    return QRect(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(), match.captured(4).toInt());
}

void clickAt(const QPoint &at) {
    runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                        QStringLiteral("click"), QStringLiteral("1")});
}

// The ids come in two notations, hexadecimal from xwininfo and decimal from xdotool, so they are
// compared as numbers: "0x1a00007" and "27262983" are the same window. An empty `window` doesn't
// parse and answers false.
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
            // Alt+F4 goes to whichever window has the keyboard, so this one is activated before
            // every press.
            runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
            runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+F4")});
            // The short wait gives one request time to work before the next is sent; the outer
            // limit bounds all the tries together.
            return test::waitUntil(closed, 2s);
        },
        20s);
}

// Port 0 lets the system choose. The probe stops listening on return, which frees the port for the
// caller but doesn't reserve it.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A failed start is recorded as a test failure that doesn't end the test, and the caller still
// gets a QProcess, never null. The output goes straight to this process's own, so it cannot be
// read from the result.
std::unique_ptr<QProcess> startProcess(const QString &program, const QStringList &arguments,
                                       const QProcessEnvironment &environment, const QString &workingFolder) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    if (!workingFolder.isEmpty()) process->setWorkingDirectory(workingFolder);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(program, arguments);
    EXPECT_TRUE(process->waitForStarted(10000)) << program.toStdString();
    return process;
}

// Asks the process to end, and kills it if it is still there after five seconds. The last wait
// collects a killed process and returns at once for one that has ended.
void stop(QProcess &process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(5000)) process.kill();
    process.waitForFinished();
}

WholeProgram::WholeProgram() = default;
WholeProgram::~WholeProgram() = default;

// The outer process returns normally after the child's run, so GoogleTest goes on to the test body
// there too. A body has to look at checkedInVirtualDisplay() before it uses the display or starts
// a program.
void WholeProgram::SetUp() {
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
    // The platform was set for the test process alone, and the marker only steers this method;
    // neither is passed on to the program.
    m_environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    m_environment.remove(QLatin1String(kChildVariable));
    m_environment = environmentAt(m_home.path());
    // Read only by the sanitizer build; the same options as the test
    // programs' own (tests/support/test_main.cpp says why).
    m_environment.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") +
                                                             test::leakSuppressionsPath() +
                                                             QStringLiteral(":intercept_tls_get_addr=0"));
    m_windowManager = startProcess(QStringLiteral("openbox"), {});
    // Asking for the active window and closing one by Alt+F4 both depend on the window manager, so
    // nothing else starts before it has announced itself.
    ASSERT_TRUE(test::waitUntil(windowManagerRuns, 20s));
}

// In the outer process, and when SetUp stopped early, these pointers may be null, hence the
// checks. The window manager goes last, after the tray host that is its client.
void WholeProgram::TearDown() {
    if (m_trayHost) stop(*m_trayHost);
    m_keyring.reset();
    if (m_windowManager) stop(*m_windowManager);
}

// The runtime reads its options as one list parted by colons, so an earlier option is kept: "a"
// and then "b" give "a:b". Only programs started afterwards see the change.
void WholeProgram::addSanitizerOption(const QString &option) {
    const QString name = QStringLiteral("ASAN_OPTIONS");
    const QString options = m_environment.value(name);
    m_environment.insert(name, options.isEmpty() ? option : options + QLatin1Char(':') + option);
}

// Works on a copy, so the fixture's own environment stays as it is. Everything else carries over,
// including the bus address once startKeyring has run, until a second keyring's start replaces it
// in the copy.
QProcessEnvironment WholeProgram::environmentAt(const QString &home) const {
    auto environment = m_environment;
    environment.insert(QStringLiteral("HOME"), home);
    // The runtime folder holds the single-instance guard's socket: each run
    // has its own, so that runs on one machine leave each other alone.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    return environment;
}

void WholeProgram::startTrayHost() {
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


// Starting the keyring writes its bus address into `m_environment`, so this has to come before the
// start of a program that is to use it.
void WholeProgram::startKeyring() {
    m_keyring = std::make_unique<PrivateKeyring>();
    ASSERT_NO_FATAL_FAILURE(m_keyring->start(m_environment));
}

PrivateKeyring::PrivateKeyring() = default;

PrivateKeyring::~PrivateKeyring() {
    // The daemon is stopped here, before the members are destroyed, so its bus is still running
    // when it ends.
    if (m_keyring) stop(*m_keyring);
}

void PrivateKeyring::start(QProcessEnvironment &environment) {
    m_sessionBus = std::make_unique<test::PrivateSessionBus>(environment);
    const QString address = m_sessionBus->address();
    ASSERT_FALSE(address.isEmpty()) << "the session bus did not start";
    // Set before the daemon starts, which gets the same environment and so registers on this
    // private bus, not on the user's.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);

    m_keyring = std::make_unique<QProcess>();
    m_keyring->setProcessEnvironment(environment);
    m_keyring->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_keyring->start(QStringLiteral("gnome-keyring-daemon"), {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                                              QStringLiteral("--components=secrets")});
    ASSERT_TRUE(m_keyring->waitForStarted(10000));
    m_keyring->write("pw");
    // The daemon reads the password from its standard input up to the end, so it unlocks only once
    // the channel is closed.
    m_keyring->closeWriteChannel();
    // The secrets service is there once its name is on the bus.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // The shell sets the address for this one command, since runTool is called with its
            // default environment. The quotes keep the shell from reading characters of the
            // address as its own.
            return runTool(QStringLiteral("sh"),
                           {QStringLiteral("-c"),
                            QStringLiteral("DBUS_SESSION_BUS_ADDRESS='%1' dbus-send --session --print-reply "
                                           "--dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner "
                                           "string:org.freedesktop.secrets")
                                .arg(address)})
                .text.contains(QStringLiteral("boolean true"));
        },
        30s))
        << "no secrets service on the private bus";
}

std::unique_ptr<QProcess> WholeProgram::startProgram(const QStringList &arguments) {
    return startProcess(test::programPath(), arguments, m_environment);
}

// `environment` replaces the fixture's own entirely; a caller wanting a variation of that starts
// from environmentAt().
std::unique_ptr<QProcess> WholeProgram::startProgramWith(const QProcessEnvironment &environment) {
    return startProcess(test::programPath(), {}, environment);
}

std::unique_ptr<QProcess> WholeProgram::startProgramAt(const QString &program, const QString &workingFolder,
                                                       const QStringList &arguments) {
    return startProcess(program, arguments, m_environment, workingFolder);
}


// All conditions must hold in the same look, and the number of icons exactly: 0 demands an empty
// tray. On a timeout it records a failure but lets the test go on, so the caller has to check for
// the empty answer.
QString WholeProgram::waitForActiveWindow(int trayIcons) {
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

} // namespace velorin::host
