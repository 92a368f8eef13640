/*
 * Samples processor time per thread of this process and turns two samples into usage per thread.
 * threadCpuTimes lists the thread ids under /proc/self/task, reads each one's clock and attaches
 * its name; cpuUsedBetween then matches two such samples by thread id. Nothing is kept between
 * calls, so the caller holds the samples.
 */
#include "thread_cpu_times.h"

#include <QDir>
#include <QFile>

#include <ctime>
#include <unistd.h>

namespace velorin::bench {

namespace {
// The kernel's clock id for one thread's scheduled time: the encoding the
// per-thread CPU clocks of pthread_getcpuclockid use, built from a thread
// id so that threads this program did not start can be read too.
clockid_t schedClockOf(long long tid) {
    constexpr clockid_t kPerThread = 4;
    constexpr clockid_t kScheduled = 2;
    // The inverted id fills the bits above the lowest three, which hold the flags: id 1 gives -2,
    // times 8 is -16, and with 4 and 2 set -10.
    return static_cast<clockid_t>((~static_cast<clockid_t>(tid)) * 8) | kPerThread | kScheduled;
}

QString nameOf(long long tid) {
    QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
    if (!comm.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(comm.readAll()).trimmed();
}
} // namespace

std::chrono::nanoseconds currentThreadCpuTime() {
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

std::vector<ThreadCpuTime> threadCpuTimes() {
    std::vector<ThreadCpuTime> threads;
    const auto entries = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const auto &entry : entries) {
        const long long tid = entry.toLongLong();
        timespec used{};
        // A thread can end after the listing; its clock then fails and it is skipped.
        if (clock_gettime(schedClockOf(tid), &used) != 0) continue;
        threads.push_back(ThreadCpuTime{tid, nameOf(tid),
                                        std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec)});
    }
    return threads;
}

std::vector<ThreadCpuTime> cpuUsedBetween(const std::vector<ThreadCpuTime> &before,
                                          const std::vector<ThreadCpuTime> &after) {
    std::vector<ThreadCpuTime> used;
    for (const auto &thread : after) {
        ThreadCpuTime delta = thread;
        // 5 ms before and 8 ms after leave 3 ms; without a match the full time stays.
        for (const auto &earlier : before)
            if (earlier.tid == thread.tid) delta.cpu -= earlier.cpu;
        used.push_back(std::move(delta));
    }
    return used;
}

bool isMainThread(const ThreadCpuTime &thread) {
    return thread.tid == static_cast<long long>(getpid());
}

} // namespace velorin::bench
