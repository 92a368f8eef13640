#include "support/wait_for.h"

#include <gtest/gtest.h>

namespace velorin::test::detail {

void failTimedOut(std::chrono::milliseconds limit) {
    const std::string message =
        "waitFor: the task did not finish within " + std::to_string(limit.count()) + " ms";
    ADD_FAILURE() << message;
    throw WaitTimedOut(message);
}

} // namespace velorin::test::detail
