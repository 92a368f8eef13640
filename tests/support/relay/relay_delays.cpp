/*
 * Gives each step its own timer from the current source, so a later setTimers() leaves scheduled
 * steps alone.
 */
#include "support/relay/relay_delays.h"

namespace velorin::test {

RelayDelays::RelayDelays() : m_timers(qtTimerSource()) {}

RelayDelays::~RelayDelays() = default;

void RelayDelays::after(std::chrono::milliseconds delay, std::function<void()> step) {
    m_scheduled.push_back(m_timers(std::move(step)));
    m_scheduled.back()->start(delay, false);
}

} // namespace velorin::test
