#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace velorin {

// Runs the handling of incoming frames one after another in arrival order. A
// step that is still running after the release time lets the next one start
// beside it; a failed or overrunning step is logged and the queue goes on.
// Closing the queue, or destroying it, ends every step that waits for its
// turn without running it and stops waiting for the running one, so no step
// is left suspended holding what its work would have used.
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

    // Does nothing once the queue is closed.
    void enqueue(Step step);
    // The work of a step already running goes on to its end on its own.
    void close();

private:
    class Wakeup;
    struct State;

    static QCoro::Task<void> runStep(std::shared_ptr<State> state, std::shared_ptr<Wakeup> turn,
                                     std::shared_ptr<Wakeup> next, Step step, std::chrono::milliseconds releaseAfter);

    std::chrono::milliseconds m_releaseAfter;
    std::shared_ptr<State> m_state;
};

} // namespace velorin
