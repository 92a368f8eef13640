#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace velorin {

class AsyncEvent;

// Runs the handling of incoming frames one after another in arrival order. A
// step that is still running after the release time lets the next one start
// beside it; a failed or overrunning step is logged and the queue goes on.
class SerialFrameQueue {
public:
    // Makes the step's work. The task must not depend on the closure that
    // made it: the closure may be gone before the task ends.
    using Step = std::function<QCoro::Task<void>()>;
    static constexpr std::chrono::milliseconds kReleaseAfter{15000};

    explicit SerialFrameQueue(std::chrono::milliseconds releaseAfter = kReleaseAfter);
    ~SerialFrameQueue();
    SerialFrameQueue(const SerialFrameQueue &) = delete;
    SerialFrameQueue &operator=(const SerialFrameQueue &) = delete;

    void enqueue(Step step);

private:
    std::chrono::milliseconds m_releaseAfter;
    // Set when the last queued step has finished or been released.
    std::shared_ptr<AsyncEvent> m_tail;
};

} // namespace velorin
