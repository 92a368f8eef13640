#pragma once

#include <QtGlobal>

#include <atomic>
#include <thread>

namespace velorin::host {

// The longest the program's UI thread works without once waiting for an
// event, in processor time, while this lives. Read from outside: the kernel
// counts each time a thread gives up the processor to wait and how long it
// has run, and a reading every few milliseconds finds the stretches between
// two waits. Events handled back to back without a wait count as one.
class ProgramUiThreadHolds {
public:
    explicit ProgramUiThreadHolds(qint64 pid);
    ~ProgramUiThreadHolds();
    ProgramUiThreadHolds(const ProgramUiThreadHolds &) = delete;
    ProgramUiThreadHolds &operator=(const ProgramUiThreadHolds &) = delete;

    double longestMs() const { return double(m_longestNs.load()) / 1e6; }

private:
    void sample(qint64 pid);

    std::atomic<qint64> m_longestNs{0};
    std::atomic_bool m_stop{false};
    std::thread m_sampler;
};

} // namespace velorin::host
