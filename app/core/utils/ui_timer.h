#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace velorin {

// One timer slot on the UI thread: starting it again replaces what was
// pending. Widgets take a source of these so that tests drive time by hand.
// Its own callback may destroy it.
class UiTimer {
public:
    virtual ~UiTimer();
    virtual void start(std::chrono::milliseconds interval, bool repeating) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// Makes a timer that calls `onTimeout` each time it fires.
using UiTimerSource = std::function<std::unique_ptr<UiTimer>(std::function<void()> onTimeout)>;

// Timers of the Qt event loop.
UiTimerSource qtTimerSource();

} // namespace velorin
