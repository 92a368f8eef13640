#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>

namespace velorin::test {

namespace detail {
template <typename T>
struct WaitOutcome {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool done = false;
};

template <typename T>
QCoro::Task<void> runToEnd(QCoro::Task<T> task, WaitOutcome<T> *outcome, QEventLoop *loop) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            auto value = co_await task;
            outcome->value.emplace(std::move(value));
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    loop->quit();
}
} // namespace detail

// Runs the event loop until `task` ends; rethrows what it threw (the
// library's own waitFor never returns in that case).
template <typename T>
T waitFor(QCoro::Task<T> task) {
    QEventLoop loop;
    detail::WaitOutcome<T> outcome;
    detail::runToEnd(std::move(task), &outcome, &loop);
    if (!outcome.done) loop.exec();
    if (outcome.error) std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>) return std::move(*outcome.value);
}

// Runs the event loop until `condition` holds or `maxTurns` passes of the
// loop went by; answers whether it holds.
template <typename Condition>
bool processEventsUntil(Condition condition, int maxTurns = 10000) {
    for (int turn = 0; turn < maxTurns && !condition(); ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return condition();
}

// Runs the event loop, waiting for events, until `condition` holds or `limit`
// has passed; answers whether it holds. For waits on sockets and timers, where
// a count of loop turns says nothing about time.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    QDeadlineTimer deadline(limit);
    QTimer wake;
    wake.start(5);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return condition();
}

} // namespace velorin::test
