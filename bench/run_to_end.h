#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <utility>

namespace velorin::bench {

// How long any wait of a benchmark may take before the run fails: far above
// what the slowest step takes on a loaded machine, so only a wait that would
// never end reaches it.
inline constexpr std::chrono::milliseconds kWaitLimit{120'000};

// A wait that reached its limit. The shared main reports it and ends the run
// with a failure instead of hanging.
class WaitTimedOut : public std::runtime_error {
public:
    WaitTimedOut(std::chrono::milliseconds limit, const std::source_location &where)
        : std::runtime_error(std::string("waited more than ") + std::to_string(limit.count()) + " ms at " +
                             where.file_name() + ":" + std::to_string(where.line())) {}
};

// The end of one wait: a timer wakes the event loop when it passes (and
// again after as long, should it wake a little early), so a wait for more
// events returns even when nothing else happens.
class WaitDeadline {
public:
    explicit WaitDeadline(std::chrono::milliseconds limit = kWaitLimit,
                          std::source_location where = std::source_location::current())
        : m_deadline(limit), m_limit(limit), m_where(where) {
        m_wake.setTimerType(Qt::PreciseTimer);
        m_wake.start(limit);
    }
    QTimer &wake() { return m_wake; }
    void check() const {
        if (m_deadline.hasExpired()) throw WaitTimedOut(m_limit, m_where);
    }

private:
    QDeadlineTimer m_deadline;
    QTimer m_wake;
    std::chrono::milliseconds m_limit;
    std::source_location m_where;
};

// Runs the event loop until `task` ends and hands back its result.
template <typename T>
T await(QCoro::Task<T> task, std::chrono::milliseconds limit = kWaitLimit,
        std::source_location where = std::source_location::current()) {
    std::optional<T> result;
    QEventLoop loop;
    auto drive = [](QCoro::Task<T> work, std::optional<T> *out, QEventLoop *l) -> QCoro::Task<void> {
        auto value = co_await work;
        out->emplace(std::move(value));
        l->quit();
    };
    auto driver = drive(std::move(task), &result, &loop);
    WaitDeadline deadline(limit, where);
    QObject::connect(&deadline.wake(), &QTimer::timeout, &loop, &QEventLoop::quit);
    while (!result) {
        deadline.check();
        loop.exec();
    }
    return std::move(*result);
}

inline void await(QCoro::Task<void> task, std::chrono::milliseconds limit = kWaitLimit,
                  std::source_location where = std::source_location::current()) {
    bool done = false;
    QEventLoop loop;
    auto drive = [](QCoro::Task<void> work, bool *out, QEventLoop *l) -> QCoro::Task<void> {
        co_await work;
        *out = true;
        l->quit();
    };
    auto driver = drive(std::move(task), &done, &loop);
    WaitDeadline deadline(limit, where);
    QObject::connect(&deadline.wake(), &QTimer::timeout, &loop, &QEventLoop::quit);
    while (!done) {
        deadline.check();
        loop.exec();
    }
}

// Runs the event loop until `done` holds.
template <typename Condition>
void spinUntil(Condition done, std::chrono::milliseconds limit = kWaitLimit,
               std::source_location where = std::source_location::current()) {
    WaitDeadline deadline(limit, where);
    while (!done()) {
        deadline.check();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Runs the event loop until `done` holds; answers the longest single turn of
// the loop meanwhile, in ms: the longest the UI thread was kept from the user.
template <typename Condition>
double longestTurnUntil(Condition done, std::chrono::milliseconds limit = kWaitLimit,
                        std::source_location where = std::source_location::current()) {
    WaitDeadline deadline(limit, where);
    double longest = 0;
    while (!done()) {
        deadline.check();
        QElapsedTimer turn;
        turn.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longest = std::max(longest, double(turn.nsecsElapsed()) / 1e6);
    }
    return longest;
}

} // namespace velorin::bench
