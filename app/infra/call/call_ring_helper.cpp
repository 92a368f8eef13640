/*
 * Rings by calling ring() once at the start and then from a repeating timer, whose existence is
 * also what isRinging() reports.
 */
#include "infra/call/call_ring_helper.h"

#include <velorin/platform/ring_alert.h>

namespace velorin {

CallRingHelper::CallRingHelper(std::shared_ptr<platform::RingAlert> alert, UiTimerSource timers)
    : m_alert(std::move(alert)), m_timers(std::move(timers)) {}

CallRingHelper::~CallRingHelper() = default;

void CallRingHelper::startRingAlert() {
    // Ending an earlier ring first keeps two timers from ringing together.
    stopRingAlert();
    ring();
    m_ringTimer = m_timers([this] { ring(); });
    m_ringTimer->start(kRingInterval, true);
}

void CallRingHelper::stopRingAlert() {
    if (m_ringTimer) m_ringTimer->stop();
    m_ringTimer.reset();
}

void CallRingHelper::ring() {
    if (!m_alert) return;
    m_alert->vibrate();
    m_alert->playAlertSound();
}

} // namespace velorin
