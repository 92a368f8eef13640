#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace velorin::test {

// How long `waitFor` lets a task run before it fails the test: far beyond what
// any test needs, and well inside ctest's limit per test, so a hang is
// reported as such and names its wait.
inline constexpr std::chrono::milliseconds kWaitForLimit = std::chrono::seconds(30);

// Thrown by `waitFor` once it has marked the test failed, to end the test
// instead of going on with a value it never got.
class WaitTimedOut : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace detail {
template <typename T>
struct WaitOutcome {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool done = false;
    // Null once the wait is over, so a task that ends late wakes nobody.
    QEventLoop *loop = nullptr;
};

// The outcome is shared: a task that outlives its wait still has somewhere
// to put its result.
template <typename T>
QCoro::Task<void> runToEnd(QCoro::Task<T> task, std::shared_ptr<WaitOutcome<T>> outcome) {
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
    if (outcome->loop) outcome->loop->quit();
}

[[noreturn]] void failTimedOut(std::chrono::milliseconds limit, std::chrono::milliseconds scaled);
} // namespace detail

// How many times longer every limit of these waits is on this machine, never
// less than 1: the number in VELORIN_TEST_WAIT_SCALE when it holds one, else
// the load on the processors per processor, so a machine busy with other
// builds still lets each wait land. Only limits grow; nothing waits longer
// than its condition needs.
double waitScale();
std::chrono::milliseconds scaledLimit(std::chrono::milliseconds limit);
int scaledTurns(int turns);

// Runs the event loop until `task` ends and rethrows what it threw (the
// library's own waitFor never returns in that case). A task still running
// after `limit` (scaled by `waitScale`) fails the test with a message naming
// the limit and throws `WaitTimedOut`.
template <typename T>
T waitFor(QCoro::Task<T> task, std::chrono::milliseconds limit = kWaitForLimit) {
    QEventLoop loop;
    auto outcome = std::make_shared<detail::WaitOutcome<T>>();
    outcome->loop = &loop;
    detail::runToEnd(std::move(task), outcome);
    const std::chrono::milliseconds scaled = scaledLimit(limit);
    if (!outcome->done) {
        QTimer::singleShot(scaled, &loop, &QEventLoop::quit);
        loop.exec();
    }
    outcome->loop = nullptr;
    if (!outcome->done) detail::failTimedOut(limit, scaled);
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
}

// Handles pending events until `condition` holds or `maxTurns` passes of the
// loop (scaled by `waitScale`) went by; answers whether it holds. A pass does not wait for events, so
// the turns say nothing about time: waits on timers or delayed fakes use
// `waitUntil`.
template <typename Condition>
bool processEventsUntil(Condition condition, int maxTurns = 10000) {
    for (int turn = 0, turns = scaledTurns(maxTurns); turn < turns && !condition(); ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

// Runs the event loop, waiting for events, until `condition` holds or `limit`
// (scaled by `waitScale`) has passed; answers whether it holds. For waits on sockets and timers, where
// a count of loop turns says nothing about time. The answer is a last call of
// `condition`: one that stores what it read keeps what it found first.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    QDeadlineTimer deadline(scaledLimit(limit));
    QTimer wake;
    wake.start(5);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return condition();
}

// Runs the event loop until the events queued to this thread before the
// call have been handled: a marker queued behind them comes back. A
// coroutine that a queued signal resumes (an awaited signal, a dialog's end)
// has then run on to its next wait. False when the marker did not come
// within the limit of `waitUntil`.
bool waitForQueuedEvents();

} // namespace velorin::test
