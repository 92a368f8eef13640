#include "infra/websocket/serial_frame_queue.h"

#include "core/utils/async.h"
#include "core/utils/async_event.h"
#include "core/utils/log.h"

#include <QTimer>

namespace velorin {

namespace {

void logQueueError(const QString &failure) {
    logTagged("[Velorin WS]") << "Event queue error:" << failure;
}

// Everything the step needs lives in its own frame, so the queue may go away
// while steps still run.
QCoro::Task<void> runStep(std::shared_ptr<AsyncEvent> previous, std::shared_ptr<AsyncEvent> mine,
                          SerialFrameQueue::Step step, std::chrono::milliseconds releaseAfter) {
    co_await previous->wait();
    try {
        auto work = step();
        auto finished = co_await withTimeout(std::move(work), releaseAfter);
        if (!finished)
            logQueueError(QStringLiteral("the frame was still being handled after %1 ms").arg(releaseAfter.count()));
    } catch (const std::exception &e) {
        logQueueError(QString::fromUtf8(e.what()));
    } catch (...) {
        logQueueError(QStringLiteral("unknown error"));
    }
    // From the event loop, so that a long run of waiting steps does not
    // resume one inside the other on an ever deeper stack.
    QTimer::singleShot(0, [mine] { mine->set(); });
}

} // namespace

SerialFrameQueue::SerialFrameQueue(std::chrono::milliseconds releaseAfter)
    : m_releaseAfter(releaseAfter), m_tail(std::make_shared<AsyncEvent>()) {
    m_tail->set();
}

SerialFrameQueue::~SerialFrameQueue() = default;

void SerialFrameQueue::enqueue(Step step) {
    auto mine = std::make_shared<AsyncEvent>();
    auto previous = std::exchange(m_tail, mine);
    detach(runStep(std::move(previous), std::move(mine), std::move(step), m_releaseAfter), "[Velorin WS]");
}

} // namespace velorin
