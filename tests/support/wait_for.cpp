/*
 * Stretches the limits of test waits on a busy machine and reports a wait that ran out. The scale
 * is worked out afresh on each call, so two waits in one test can get different limits.
 */
#include "support/wait_for.h"

#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <thread>

namespace velorin::test {

namespace {

constexpr const char *kWaitScaleVariable = "VELORIN_TEST_WAIT_SCALE";

double loadPerProcessor() {
    double load = 0;
    if (getloadavg(&load, 1) != 1) return 1;
    return load / double(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace

double waitScale() {
    bool given = false;
    const double set = qEnvironmentVariable(kWaitScaleVariable).toDouble(&given);
    const double scale = given && std::isfinite(set) ? set : loadPerProcessor();
    // A setting of 0.5 gives 1; a load of 12 on 8 processors gives 1.5, turning 5000 ms into 7500.
    return std::max(1.0, scale);
}

std::chrono::milliseconds scaledLimit(std::chrono::milliseconds limit) {
    return std::chrono::milliseconds(qint64(std::ceil(double(limit.count()) * waitScale())));
}

int scaledTurns(int turns) {
    // Capped before the cast, because converting a double beyond the range of int is undefined.
    return int(std::min(std::ceil(double(turns) * waitScale()), double(std::numeric_limits<int>::max())));
}

bool waitForQueuedEvents() {
    // Shared: a marker that comes after a failed wait finds it still there.
    auto reached = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [reached] { *reached = true; }, Qt::QueuedConnection);
    return waitUntil([&] { return *reached; });
}

namespace detail {

void failTimedOut(std::chrono::milliseconds limit, std::chrono::milliseconds scaled) {
    const std::string message = "waitFor: the task did not finish within " + std::to_string(limit.count()) + " ms (" +
                                std::to_string(scaled.count()) + " ms at this machine's wait scale)";
    // ADD_FAILURE records the failure and carries on, so the throw is what ends the wait.
    ADD_FAILURE() << message;
    throw WaitTimedOut(message);
}

} // namespace detail

} // namespace velorin::test
