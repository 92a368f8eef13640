#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace velorin {

namespace detail {
class AsyncEventState;
}

// A flag that coroutines can wait for. Once set, every current and later
// wait completes until `reset`. Waiters keep the shared state alive, so the
// event object itself may go away while they wait.
class AsyncEvent {
public:
    AsyncEvent();
    ~AsyncEvent();
    AsyncEvent(const AsyncEvent &) = delete;
    AsyncEvent &operator=(const AsyncEvent &) = delete;

    void set();
    void reset();
    bool isSet() const;

    QCoro::Task<void> wait() const;
    // True when the event was set, false when `limit` passed first.
    QCoro::Task<bool> wait(std::chrono::milliseconds limit) const;

private:
    std::shared_ptr<detail::AsyncEventState> m_state;
};

} // namespace velorin
