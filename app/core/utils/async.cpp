/*
 * Counts detached work and lets a teardown wait for it. `guardDetached` wraps each piece: it
 * raises the count, logs a failure instead of passing it on, and lowers the count at the end. The
 * piece that brings the count to zero quits the loop `finishDetachedWork` is running.
 */
#include "core/utils/async.h"

#include "core/utils/detached_work.h"
#include "core/utils/failure_description.h"
#include "core/utils/log.h"

#include <QEventLoop>
#include <QTimer>

#include <utility>

namespace velorin {

namespace {

// Detached work runs on the UI thread only.
struct DetachedWork {
    int running = 0;
    // The loop of a `finishDetachedWork` waiting for the last work to end.
    QEventLoop *finishing = nullptr;
};

DetachedWork &detachedWork() {
    static DetachedWork work;
    return work;
}

} // namespace

int runningDetachedWork() {
    return detachedWork().running;
}

int finishDetachedWork(std::chrono::milliseconds limit) {
    auto &work = detachedWork();
    if (work.running == 0) return 0;
    QEventLoop loop;
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    // The previous pointer is put back after the loop, so `finishing` never points to a loop that
    // has gone.
    QEventLoop *outer = std::exchange(work.finishing, &loop);
    loop.exec();
    work.finishing = outer;
    return work.running;
}

} // namespace velorin

namespace velorin::detail {

void logDetachedFailure(const char *tag, const std::exception_ptr &error) {
    logTagged(tag) << "failed:" << describeFailure(error);
}

QCoro::Task<void> holdWhile(std::shared_ptr<const void> owner, QCoro::Task<void> work) {
    co_await work;
    // The owner is let go before the count falls, so its destructor has run by then if this was
    // the last holder.
    owner.reset();
}

QCoro::Task<void> guardDetached(QCoro::Task<void> work, const char *tag) {
    auto &counted = detachedWork();
    ++counted.running;
    try {
        co_await work;
    } catch (...) {
        logDetachedFailure(tag, std::current_exception());
    }
    if (--counted.running == 0 && counted.finishing) counted.finishing->quit();
}

} // namespace velorin::detail
