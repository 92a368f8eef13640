#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

namespace velorin::test {

// The resident memory of a process in bytes, as the kernel counts it now:
// this process's, or that of `pid`; none when it cannot be read.
std::optional<qint64> residentBytes(qint64 pid = 0);

// Reads a process's resident memory every few milliseconds while it lives
// and the event loop runs, and keeps the highest reading.
class ResidentPeak {
public:
    explicit ResidentPeak(qint64 pid = 0, std::chrono::milliseconds every = std::chrono::milliseconds(5));
    qint64 peak() const { return m_peak; }

private:
    qint64 m_pid;
    qint64 m_peak = 0;
    QTimer m_timer;
};

} // namespace velorin::test
