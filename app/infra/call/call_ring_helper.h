#pragma once

#include "core/utils/ui_timer.h"

#include <chrono>
#include <memory>

namespace velorin {

namespace platform {
class RingAlert;
}

// The ring of an incoming call: a vibration and the alert sound at once,
// then again every 1.5 s until stopped.
class CallRingHelper {
public:
    static constexpr std::chrono::milliseconds kRingInterval{1500};

    // Without an alert (a system that offers none) the ring is silent.
    CallRingHelper(std::shared_ptr<platform::RingAlert> alert, UiTimerSource timers);
    ~CallRingHelper();

    void startRingAlert();
    // Nothing rings afterwards; stopping when nothing rings does nothing.
    void stopRingAlert();
    bool isRinging() const { return static_cast<bool>(m_ringTimer); }

private:
    void ring();

    std::shared_ptr<platform::RingAlert> m_alert;
    UiTimerSource m_timers;
    std::unique_ptr<UiTimer> m_ringTimer;
};

} // namespace velorin
