#pragma once

namespace velorin::platform {

// The two halves of an incoming call's ring: a short vibration (nothing on
// a desktop) and the system's alert sound.
class RingAlert {
public:
    static constexpr const char *kInterfaceName = "velorin.RingAlert";
    virtual ~RingAlert() = default;

    virtual void vibrate() = 0;
    virtual void playAlertSound() = 0;
};

} // namespace velorin::platform
