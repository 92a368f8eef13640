#pragma once

#include <velorin/platform/permissions.h>

namespace velorin::host {

// Linux desktops ask no consent for a program's use of the microphone or the
// camera: access is the device files' business.
class GrantedPermissions : public platform::Permissions {
public:
    Status status(Device) const override { return Status::Granted; }
};

} // namespace velorin::host
