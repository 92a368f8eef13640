/*
 * Derives each reconnect wait from a count of attempts, doubling up to a cap.
 */
#include "infra/websocket/reconnect_policy.h"

#include <algorithm>

namespace velorin {

ReconnectPolicy::ReconnectPolicy(Delays delays) : m_delays(delays) {}

std::chrono::milliseconds ReconnectPolicy::nextDelay() {
    const auto doublings = std::min<long long>(std::max<long long>(m_attempts, 0), kMaxDoublings);
    // With the default delays: 5000, 10000, 20000, 40000, then 80000 cut to 60000 ms.
    const std::chrono::milliseconds grown{m_delays.base.count() * (1LL << doublings)};
    if (m_attempts < kMaxCountedAttempts) ++m_attempts;
    return std::clamp(grown, m_delays.minimum, m_delays.maximum);
}

} // namespace velorin
