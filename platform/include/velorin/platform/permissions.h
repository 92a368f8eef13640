#pragma once

namespace velorin::platform {

// The user's consent to the program's use of a device.
class Permissions {
public:
    static constexpr const char *kInterfaceName = "velorin.Permissions";
    enum class Device { Microphone, Camera };
    enum class Status { Granted, Denied, NotDetermined };
    virtual ~Permissions() = default;

    virtual Status status(Device device) const = 0;
};

} // namespace velorin::platform
