#include "support/resident_memory.h"

#include <QFile>

#include <algorithm>

namespace velorin::test {

std::optional<qint64> residentBytes(qint64 pid) {
    QFile status(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return std::nullopt;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return std::nullopt;
}

ResidentPeak::ResidentPeak(qint64 pid, std::chrono::milliseconds every)
    : m_pid(pid), m_peak(residentBytes(pid).value_or(0)) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] { m_peak = std::max(m_peak, residentBytes(m_pid).value_or(0)); });
    m_timer.start(every);
}

} // namespace velorin::test
