#pragma once

#include "core/utils/app_exception.h"

namespace velorin {

// Stored or received data that does not have the expected shape. The message
// names what is wrong, never the data itself, so it may be logged.
class FormatException : public AppException {
public:
    using AppException::AppException;
};

} // namespace velorin
