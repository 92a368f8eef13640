#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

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

// How far a process's resident memory (this one's, or that of `pid`) rose
// above its level at the start, at its highest, whether or not the event
// loop runs meanwhile. The kernel keeps the peak where the peak may be reset;
// elsewhere a thread reads the level every millisecond.
class ResidentRise {
public:
    explicit ResidentRise(qint64 pid = 0);
    ~ResidentRise();

    // None when the level cannot be read at all.
    std::optional<qint64> highest();

private:
    void stop();

    qint64 m_pid;
    std::optional<qint64> m_start;
    std::atomic<qint64> m_highest{0};
    std::atomic_bool m_stop{false};
    std::thread m_sampler;
};

} // namespace velorin::test
