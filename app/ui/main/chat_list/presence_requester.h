#pragma once

#include "core/utils/ui_timer.h"

#include <chrono>
#include <functional>
#include <memory>

namespace velorin {

// Asks the server for the presence of every contact at once and again at
// every interval, each time with the user's current status-sharing choice.
// A request while no socket is open is dropped by the transport; the next
// tick tries again. Stops with the object.
class PresenceRequester {
public:
    static constexpr std::chrono::milliseconds kInterval{30000};

    // `request` sends with the sharing flag; `sharingEnabled` reads the setting.
    PresenceRequester(std::function<void(bool isOnline)> request, std::function<bool()> sharingEnabled,
                      UiTimerSource timers = qtTimerSource(), std::chrono::milliseconds interval = kInterval);
    ~PresenceRequester();
    PresenceRequester(const PresenceRequester &) = delete;
    PresenceRequester &operator=(const PresenceRequester &) = delete;

    // One request now, then the periodic ones.
    void start();

private:
    void requestNow();

    std::function<void(bool)> m_request;
    std::function<bool()> m_sharingEnabled;
    std::chrono::milliseconds m_interval;
    std::unique_ptr<UiTimer> m_timer;
};

} // namespace velorin
