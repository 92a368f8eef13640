/*
 * Implements the event as a flag plus a signal in a shared state object. A wait first looks at the
 * flag and suspends on the signal only when it is unset.
 */
#include "core/utils/async_event.h"

#include <QObject>
#include <qcoro/qcorosignal.h>

namespace velorin::detail {

class AsyncEventState : public QObject {
    Q_OBJECT
public:
    bool isSet = false;

Q_SIGNALS:
    void fired();
};

} // namespace velorin::detail

namespace velorin {

namespace {
// Taking the pointer by value keeps the state in the coroutine frame after the event is gone.
QCoro::Task<bool> waitOn(std::shared_ptr<detail::AsyncEventState> state, std::chrono::milliseconds limit) {
    if (state->isSet) co_return true;
    auto fired = co_await qCoro(state.get(), &detail::AsyncEventState::fired, limit);
    // The signal counts even if `reset` cleared the flag before this resumed; the flag counts if
    // the limit won.
    co_return fired.has_value() || state->isSet;
}
} // namespace

AsyncEvent::AsyncEvent() : m_state(std::make_shared<detail::AsyncEventState>()) {}

AsyncEvent::~AsyncEvent() = default;

void AsyncEvent::set() {
    if (m_state->isSet) return;
    // Set before the signal, as waiters may resume inside the emit.
    m_state->isSet = true;
    Q_EMIT m_state->fired();
}

void AsyncEvent::reset() {
    m_state->isSet = false;
}

bool AsyncEvent::isSet() const {
    return m_state->isSet;
}

QCoro::Task<void> AsyncEvent::wait() const {
    constexpr std::chrono::milliseconds kNoLimit(-1);
    co_await waitOn(m_state, kNoLimit);
}

QCoro::Task<bool> AsyncEvent::wait(std::chrono::milliseconds limit) const {
    auto done = co_await waitOn(m_state, limit);
    co_return done;
}

} // namespace velorin

#include "async_event.moc"
