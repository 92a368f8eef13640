#pragma once

#include <chrono>

namespace velorin {

// The work started with `detach` or `detachHolding` that has not ended yet.
int runningDetachedWork();

// Runs the event loop until every such work has ended, or at most `limit`;
// answers how much still runs. For a teardown, while the parts the work
// waits for are still there: work left suspended once they are gone would
// never resume, and would keep what it holds for good.
int finishDetachedWork(std::chrono::milliseconds limit);

} // namespace velorin
