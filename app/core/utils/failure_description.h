#pragma once

#include <QString>

#include <exception>

namespace velorin {

// The text of a caught failure for a log line or an error result: the text
// form of our own failures, the text of any other exception, "unknown error"
// for anything else. A JSON syntax error gives only its position: the
// library's own text quotes the input, which may be message content.
QString describeFailure(const std::exception &failure);
QString describeFailure(const std::exception_ptr &failure);
// The text of a caught failure for the user: the ready message of our own
// failures, else as `describeFailure`.
QString userMessageOf(const std::exception_ptr &failure);

} // namespace velorin
