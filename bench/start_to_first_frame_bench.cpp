// Time from starting the program to the first painted frame its window shows,
// in a fresh profile on a virtual display of its own, and its resident memory
// once it has sat on the sign-in screen for a while; beside both, the same
// for a bare Qt Widgets window with one label (the anchor). Each program is
// started once unmeasured so that its files are in the page cache (a warm
// start); each repetition is then one start. No session bus is reachable and
// no server answers: the loading screen must not wait for the secure store,
// the database, the socket or the update check.

#include <QFile>
#include <QProcess>
#include <QThread>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kStartLimitMs = 30000;
// How long a program sits on its first screen before its memory is read.
constexpr unsigned long kIdleMs = 2000;
const QByteArray kMarker = "velorin-first-frame ";

void stop(QProcess &process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(5000)) process.kill();
    process.waitForFinished();
}

// An X server for the measured starts; it picks a free display number itself.
class VirtualDisplay {
public:
    VirtualDisplay() {
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                QStringLiteral("0"), QStringLiteral("1600x900x24"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp")});
        while (m_server.waitForReadyRead(10000) || m_server.canReadLine()) {
            if (!m_server.canReadLine()) continue;
            m_display = QStringLiteral(":") + QString::fromLatin1(m_server.readLine()).trimmed();
            break;
        }
    }
    ~VirtualDisplay() { stop(m_server); }

    // Empty when the server did not start.
    const QString &display() const { return m_display; }

private:
    QProcess m_server;
    QString m_display;
};

struct Start {
    // From the start of the process to its first shown frame.
    double firstFrameMs = 0;
    // Resident once idle on the first screen; 0 when unknown.
    double residentMb = 0;
};

double residentMegabytesOf(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const auto &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

std::optional<Start> startOnce(const QString &programPath, const QString &display, bool readMemory) {
    QTemporaryDir home;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
    environment.insert(QStringLiteral("VELORIN_FIRST_FRAME_MARKER"), QStringLiteral("1"));
    environment.remove(QStringLiteral("VELORIN_LOOPBACK_SERVER_PORT"));

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setStandardErrorFile(QProcess::nullDevice());
    const auto started = Clock::now();
    program.start(programPath, {});
    std::optional<double> elapsed;
    const auto deadline = started + std::chrono::milliseconds(kStartLimitMs);
    while (!elapsed && Clock::now() < deadline && program.state() != QProcess::NotRunning) {
        if (!program.canReadLine() && !program.waitForReadyRead(1000)) continue;
        while (program.canReadLine()) {
            const QByteArray line = program.readLine().trimmed();
            if (!line.startsWith(kMarker)) continue;
            const Clock::duration painted{static_cast<Clock::rep>(line.mid(kMarker.size()).toLongLong())};
            elapsed = std::chrono::duration<double, std::milli>(painted - started.time_since_epoch()).count();
        }
    }
    std::optional<Start> start;
    if (elapsed) {
        start = Start{*elapsed, 0};
        if (readMemory) {
            QThread::msleep(kIdleMs);
            start->residentMb = residentMegabytesOf(program.processId());
        }
    }
    stop(program);
    return start;
}

void startToFirstFrame(benchmark::State &state, const QString &programPath) {
    static VirtualDisplay virtualDisplay;
    if (virtualDisplay.display().isEmpty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    if (!startOnce(programPath, virtualDisplay.display(), false)) {
        state.SkipWithError("the program showed no frame");
        return;
    }
    double residentMb = 0;
    for (auto _ : state) {
        const auto start = startOnce(programPath, virtualDisplay.display(), true);
        if (!start) {
            state.SkipWithError("the program showed no frame");
            break;
        }
        state.SetIterationTime(start->firstFrameMs / 1000.0);
        residentMb = start->residentMb;
    }
    state.counters["idle_resident_mb"] = residentMb;
}

// VELORIN_BENCH_PROGRAM names another build of the program to measure
// beside the same anchor (an older one, for a before-and-after).
void BM_StartToFirstFrame(benchmark::State &state) {
    const QString other = qEnvironmentVariable("VELORIN_BENCH_PROGRAM");
    startToFirstFrame(state, other.isEmpty() ? QStringLiteral(VELORIN_PROGRAM_PATH) : other);
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Iterations(1)->Repetitions(10)->Unit(benchmark::kMillisecond);

// The anchor: a bare Qt Widgets window with one label.
void BM_BareWindowToFirstFrame(benchmark::State &state) {
    startToFirstFrame(state, QStringLiteral(VELORIN_BARE_WINDOW_PATH));
}
BENCHMARK(BM_BareWindowToFirstFrame)->UseManualTime()->Iterations(1)->Repetitions(10)->Unit(benchmark::kMillisecond);

} // namespace
