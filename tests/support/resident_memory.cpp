/*
 * Reads memory figures from the Linux /proc status file and follows them over time in two ways.
 * One samples on a Qt timer; the other asks the kernel to reset its own peak and falls back to a
 * sampling thread when that is refused.
 */
#include "support/resident_memory.h"

#include <QFile>

#include <algorithm>

namespace velorin::test {

namespace {

// A field of a process's status in bytes ("VmRSS:", "VmHWM:").
std::optional<qint64> statusBytes(qint64 pid, const char *field) {
    QFile status(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return std::nullopt;
    // The kernel gives the figure in kB: "VmRSS: 5120 kB" becomes 5242880 bytes.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong() * 1024;
    return std::nullopt;
}

} // namespace

std::optional<qint64> residentBytes(qint64 pid) {
    return statusBytes(pid, "VmRSS:");
}

ResidentPeak::ResidentPeak(qint64 pid, std::chrono::milliseconds every)
    : m_pid(pid), m_peak(residentBytes(pid).value_or(0)) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] { m_peak = std::max(m_peak, residentBytes(m_pid).value_or(0)); });
    m_timer.start(every);
}

ResidentRise::ResidentRise(qint64 pid) : m_pid(pid), m_start(residentBytes(pid)) {
    QFile clear(pid > 0 ? QStringLiteral("/proc/%1/clear_refs").arg(pid) : QStringLiteral("/proc/self/clear_refs"));
    // With the kernel's peak reset no thread is started, and highest() takes that as its sign to
    // read VmHWM.
    if (clear.open(QIODevice::WriteOnly) && clear.write("5") == 1) return;
    m_sampler = std::thread([this] {
        while (!m_stop) {
            m_highest = std::max(m_highest.load(), residentBytes(m_pid).value_or(0));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

ResidentRise::~ResidentRise() {
    // A thread still joinable when destroyed would end the program.
    stop();
}

std::optional<qint64> ResidentRise::highest() {
    if (!m_start) return std::nullopt;
    if (!m_sampler.joinable()) {
        const auto peak = statusBytes(m_pid, "VmHWM:");
        return peak ? std::optional(*peak - *m_start) : std::nullopt;
    }
    // Sampling ends with the first call; the reading below also catches a level reached since the
    // last sample.
    stop();
    return std::max(m_highest.load(), residentBytes(m_pid).value_or(0)) - *m_start;
}

void ResidentRise::stop() {
    m_stop = true;
    if (m_sampler.joinable()) m_sampler.join();
}

} // namespace velorin::test
