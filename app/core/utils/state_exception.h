#pragma once

#include "core/utils/app_exception.h"

namespace velorin {

// An object was used before what it needs was set up, e.g. a service the
// registry attaches after construction. A programming or start-up order
// fault, not the user's.
class StateException : public AppException {
public:
    using AppException::AppException;
};

} // namespace velorin
