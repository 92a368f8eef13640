#pragma once

#include "core/utils/async_event.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace velorin {

namespace detail {
void logDetachedFailure(const char *tag, const std::exception_ptr &error);
QCoro::Task<void> guardDetached(QCoro::Task<void> work, const char *tag);

template <typename T>
struct TimedOutcome {
    AsyncEvent done;
    std::optional<T> value;
    std::exception_ptr error;
};

template <>
struct TimedOutcome<void> {
    AsyncEvent done;
    std::exception_ptr error;
};

// Runs `work` to its end whoever still waits for it; the outcome lives as
// long as the last of the two sides needs it.
template <typename T>
QCoro::Task<void> driveInto(QCoro::Task<T> work, std::shared_ptr<TimedOutcome<T>> outcome) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await work;
        } else {
            auto value = co_await work;
            outcome->value.emplace(std::move(value));
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done.set();
}

template <typename T>
QCoro::Task<void> discardResult(QCoro::Task<T> work) {
    co_await work;
}

QCoro::Task<void> holdWhile(std::shared_ptr<const void> owner, QCoro::Task<void> work);
} // namespace detail

// Starts work without waiting for it. A failure is logged with `tag` and
// swallowed: nothing may reach the event loop. `tag` must outlive the work
// (a string literal).
inline void detach(QCoro::Task<void> work, const char *tag) {
    detail::guardDetached(std::move(work), tag);
}

template <typename T>
void detach(QCoro::Task<T> work, const char *tag) {
    detail::guardDetached(detail::discardResult(std::move(work)), tag);
}

// `detach` for work that runs on `owner`, an object shared through a
// `std::shared_ptr`: the work holds the owner until it has ended, so it may
// run on after whoever started it, and after every other holder, is gone.
template <typename Owner, typename T>
void detachHolding(std::shared_ptr<Owner> owner, QCoro::Task<T> work, const char *tag) {
    std::shared_ptr<const void> held = std::move(owner);
    auto discarding = detail::discardResult(std::move(work));
    auto holding = detail::holdWhile(std::move(held), std::move(discarding));
    detail::guardDetached(std::move(holding), tag);
}

// Waits at most `limit` for `work`. Stops the wait, never the work: a late
// result or failure is dropped, even after whoever waited is gone. A failure
// within the limit is rethrown.
template <typename T>
QCoro::Task<std::optional<T>> withTimeout(QCoro::Task<T> work, std::chrono::milliseconds limit) {
    auto outcome = std::make_shared<detail::TimedOutcome<T>>();
    detail::driveInto(std::move(work), outcome);
    auto finished = co_await outcome->done.wait(limit);
    if (!finished) co_return std::nullopt;
    if (outcome->error) std::rethrow_exception(outcome->error);
    co_return std::move(outcome->value);
}

// True when the work finished within the limit.
inline QCoro::Task<bool> withTimeout(QCoro::Task<void> work, std::chrono::milliseconds limit) {
    auto outcome = std::make_shared<detail::TimedOutcome<void>>();
    detail::driveInto(std::move(work), outcome);
    auto finished = co_await outcome->done.wait(limit);
    if (!finished) co_return false;
    if (outcome->error) std::rethrow_exception(outcome->error);
    co_return true;
}

} // namespace velorin
