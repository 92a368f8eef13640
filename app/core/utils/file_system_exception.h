#pragma once

#include "core/utils/app_exception.h"

namespace velorin {

// A file that could not be read or written.
class FileSystemException : public AppException {
public:
    using AppException::AppException;
};

} // namespace velorin
