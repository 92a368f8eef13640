#pragma once

#include <QString>

#include <exception>

namespace velorin {

// A failure as a log line may quote it. JSON syntax errors give only their
// position: the library's own text quotes the input, which may be message
// content.
QString failureText(const std::exception &error);
QString failureText(const std::exception_ptr &error);

} // namespace velorin
