#pragma once

#include "core/utils/ui_timer.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace velorin::test {

// What the relay does later (a delayed frame, a late challenge), timed by the
// event loop's timers unless a test moves time on by hand. The timers go with
// the relay, so nothing runs once it is gone.
class RelayDelays {
public:
    RelayDelays();
    ~RelayDelays();
    RelayDelays(const RelayDelays &) = delete;
    RelayDelays &operator=(const RelayDelays &) = delete;

    // For what is scheduled from now on.
    void setTimers(UiTimerSource timers) { m_timers = std::move(timers); }
    void after(std::chrono::milliseconds delay, std::function<void()> step);

private:
    UiTimerSource m_timers;
    // Kept until the relay goes, fired or not: a test delays a handful, and
    // one may be firing while the next is scheduled.
    std::vector<std::unique_ptr<UiTimer>> m_scheduled;
};

} // namespace velorin::test
