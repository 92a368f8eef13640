#pragma once

namespace velorin {

// The ring alert of an incoming call. Built without a timer running; the
// calls subsystem gives it its sound and vibration pattern.
class CallRingHelper {
public:
    bool isRinging() const { return false; }
};

} // namespace velorin
