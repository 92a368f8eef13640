#pragma once

#include <QString>

#include <chrono>
#include <vector>

namespace velorin::bench {

// The processor time one thread of this process has used, with the name the
// thread carries (a Qt thread's object name, the program's name for a
// thread that set none).
struct ThreadCpuTime {
    long long tid = 0;
    QString name;
    std::chrono::nanoseconds cpu{0};
};

// Every live thread of this process, read from the kernel's per-thread
// clocks (nanosecond resolution, unlike the tick counts of /proc).
std::vector<ThreadCpuTime> threadCpuTimes();

// What each thread used between two samples; a thread that started between
// them counts from zero, one that ended is left out.
std::vector<ThreadCpuTime> cpuUsedBetween(const std::vector<ThreadCpuTime> &before,
                                          const std::vector<ThreadCpuTime> &after);

// The processor time the calling thread has used so far.
std::chrono::nanoseconds currentThreadCpuTime();

// The thread that runs main() and the Qt event loop of the UI.
bool isMainThread(const ThreadCpuTime &thread);

} // namespace velorin::bench
