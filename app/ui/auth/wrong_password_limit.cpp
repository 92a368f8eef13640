/*
 * Counts wrong passwords in a sliding window and turns too many of them into a deadline that
 * `waitMs` measures against the clock.
 */
#include "ui/auth/wrong_password_limit.h"

#include "core/utils/clock.h"

#include <algorithm>

namespace velorin {

WrongPasswordLimit::WrongPasswordLimit(std::shared_ptr<const Clock> clock, Timing timing)
    : m_clock(std::move(clock)), m_timing(timing) {}

qint64 WrongPasswordLimit::waitMs() const {
    return std::max<qint64>(0, m_waitUntilMs - m_clock->nowMs());
}

void WrongPasswordLimit::wrongTry() {
    const qint64 now = m_clock->nowMs();
    const qint64 since = now - m_timing.within.count();
    // An entry exactly `within` old is dropped: with 60000 ms, a try at 0 counts at 59999 but not
    // at 60000.
    std::erase_if(m_wrongAtMs, [since](qint64 at) { return at <= since; });
    m_wrongAtMs.push_back(now);
    if (static_cast<int>(m_wrongAtMs.size()) < m_timing.tries) return;
    m_waitUntilMs = now + m_timing.wait.count();
    m_wrongAtMs.clear();
}

void WrongPasswordLimit::rightTry() {
    m_wrongAtMs.clear();
    m_waitUntilMs = 0;
}

} // namespace velorin
