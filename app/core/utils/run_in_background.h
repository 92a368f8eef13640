#pragma once

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace velorin {

// Runs `job` on a pool thread and hands its result back to the awaiting
// thread. The job must own copies of everything it touches; they are let go
// on the pool thread. The result is moved to the awaiter, never copied: a
// parsed frame or a list of keys as long as a history costs the awaiting
// thread nothing. Its exception is rethrown to the awaiter.
template <typename Job>
auto runInBackground(Job job) -> QCoro::Task<std::invoke_result_t<Job>> {
    using R = std::invoke_result_t<Job>;
    struct Outcome {
        std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
        std::exception_ptr error;
    };
    // Shared with the pool thread rather than kept in the future, whose
    // result is only ever copied out.
    auto outcome = std::make_shared<Outcome>();
    auto future = QtConcurrent::run([job = std::move(job), outcome]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                job();
            } else {
                outcome->value.emplace(job());
            }
        } catch (...) {
            outcome->error = std::current_exception();
        }
    });
    co_await future;
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<R>) co_return std::move(*outcome->value);
}

// Lets `value` go on a pool thread: a container as long as a history frees
// tens of thousands of blocks, which the UI thread should not wait for.
template <typename T>
void releaseInBackground(T value) {
    auto held = std::make_shared<T>(std::move(value));
    QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { held.reset(); });
}

} // namespace velorin
