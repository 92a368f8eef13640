#pragma once

#include <QString>

#include <exception>

namespace velorin {

// The text of a caught failure for a log line or an error result: the
// exception's own text, or "unknown error" for anything that is not a
// std::exception.
QString describeFailure(const std::exception_ptr &failure);

} // namespace velorin
