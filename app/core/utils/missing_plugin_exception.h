#pragma once

#include "core/utils/app_exception.h"

namespace velorin {

// A facility the host of this platform does not provide, or one that refused
// a call; the message names the facility or the host's reason.
class MissingPluginException : public AppException {
public:
    using AppException::AppException;
};

} // namespace velorin
