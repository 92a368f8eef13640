#include "ui_thread_holds.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <chrono>
#include <optional>

namespace velorin::host {

namespace {

struct Reading {
    qint64 waits = 0;
    qint64 ranNs = 0;
};

// The thread that runs the program's main() and its event loop has the
// process's own id.
std::optional<Reading> readingOf(qint64 pid) {
    const QString task = QStringLiteral("/proc/%1/task/%1/").arg(pid);
    QFile status(task + QStringLiteral("status"));
    QFile schedule(task + QStringLiteral("schedstat"));
    if (!status.open(QIODevice::ReadOnly) || !schedule.open(QIODevice::ReadOnly)) return std::nullopt;
    Reading reading;
    bool found = false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith("voluntary_ctxt_switches:")) continue;
        reading.waits = line.mid(line.indexOf(':') + 1).trimmed().toLongLong(&found);
    }
    if (!found) return std::nullopt;
    reading.ranNs = schedule.readAll().split(' ').value(0).toLongLong(&found);
    if (!found) return std::nullopt;
    return reading;
}

} // namespace

ProgramUiThreadHolds::ProgramUiThreadHolds(qint64 pid) : m_sampler([this, pid] { sample(pid); }) {}

ProgramUiThreadHolds::~ProgramUiThreadHolds() {
    m_stop = true;
    m_sampler.join();
}

void ProgramUiThreadHolds::sample(qint64 pid) {
    auto last = readingOf(pid);
    if (!last) return;
    // What the thread had run when it last waited: a wait somewhere between
    // two readings counts the whole time between them to the stretch after it.
    qint64 stretchStart = last->ranNs;
    while (!m_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto now = readingOf(pid);
        if (!now) return;
        if (now->waits != last->waits) stretchStart = last->ranNs;
        m_longestNs = std::max(m_longestNs.load(), now->ranNs - stretchStart);
        last = now;
    }
}

} // namespace velorin::host
