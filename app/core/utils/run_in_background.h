#pragma once

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

namespace velorin {

// Runs `job` on a pool thread and hands its result back to the awaiting
// thread. The job must own copies of everything it touches. Its exception is
// rethrown to the awaiter.
template <typename Job>
auto runInBackground(Job job) -> QCoro::Task<std::invoke_result_t<Job>> {
    using R = std::invoke_result_t<Job>;
    if constexpr (std::is_void_v<R>) {
        auto future = QtConcurrent::run([job = std::move(job)]() mutable -> std::exception_ptr {
            try {
                job();
                return nullptr;
            } catch (...) {
                return std::current_exception();
            }
        });
        auto error = co_await future;
        if (error) std::rethrow_exception(error);
    } else {
        struct Outcome {
            std::optional<R> value;
            std::exception_ptr error;
        };
        auto future = QtConcurrent::run([job = std::move(job)]() mutable -> Outcome {
            try {
                return Outcome{job(), nullptr};
            } catch (...) {
                return Outcome{std::nullopt, std::current_exception()};
            }
        });
        auto outcome = co_await future;
        if (outcome.error) std::rethrow_exception(outcome.error);
        co_return std::move(*outcome.value);
    }
}

} // namespace velorin
