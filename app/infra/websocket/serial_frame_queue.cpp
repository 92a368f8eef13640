#include "infra/websocket/serial_frame_queue.h"

#include "core/utils/async.h"
#include "core/utils/failure_description.h"
#include "core/utils/log.h"

#include <QTimer>

#include <coroutine>
#include <exception>
#include <vector>

namespace velorin {

// What one suspended step waits for. Waking it resumes the step at once, not
// from the event loop: closing the queue must end every waiting step before
// it returns, since no event loop may run afterwards.
class SerialFrameQueue::Wakeup {
public:
    // What a step co_awaits; a copy of it still waits on this wake-up.
    class Waiting {
    public:
        explicit Waiting(Wakeup *wakeup) : m_wakeup(wakeup) {}
        bool await_ready() const noexcept { return m_wakeup->m_woken; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { m_wakeup->m_waiter = waiter; }
        void await_resume() const noexcept {}

    private:
        Wakeup *m_wakeup;
    };

    Wakeup() = default;
    Wakeup(const Wakeup &) = delete;
    Wakeup &operator=(const Wakeup &) = delete;

    Waiting waiting() { return Waiting(this); }
    void wake() {
        m_woken = true;
        if (auto waiter = std::exchange(m_waiter, nullptr)) waiter.resume();
    }

private:
    bool m_woken = false;
    std::coroutine_handle<> m_waiter;
};

// Shared by the queue and its steps. It holds the steps' wake-ups only
// weakly: the steps own them, and nothing here keeps a step alive.
struct SerialFrameQueue::State {
    bool closed = false;
    // Woken when the last queued step has finished or been released.
    std::shared_ptr<Wakeup> tail;
    // Every wake-up a step may be waiting on; closing wakes them all.
    std::vector<std::weak_ptr<Wakeup>> waits;
    std::size_t pruneAt = 64;

    void watch(const std::shared_ptr<Wakeup> &wakeup) {
        if (waits.size() >= pruneAt) {
            std::erase_if(waits, [](const std::weak_ptr<Wakeup> &wait) { return wait.expired(); });
            pruneAt = std::max<std::size_t>(64, 2 * waits.size());
        }
        waits.push_back(wakeup);
    }
};

namespace {

void logQueueError(const QString &failure) {
    logTagged("[Velorin WS]") << "Event queue error:" << failure;
}

struct WorkOutcome {
    bool ended = false;
    std::exception_ptr error;
};

// Runs a step's work to its end, however long the step still waits for it.
template <typename Wakeup>
QCoro::Task<void> drive(QCoro::Task<void> work, std::shared_ptr<WorkOutcome> outcome, std::shared_ptr<Wakeup> done) {
    try {
        co_await work;
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->ended = true;
    done->wake();
}

} // namespace

// Everything the step needs lives in its own frame, so the queue may go away
// while steps still run.
QCoro::Task<void> SerialFrameQueue::runStep(std::shared_ptr<State> state, std::shared_ptr<Wakeup> turn,
                                            std::shared_ptr<Wakeup> next, Step step,
                                            std::chrono::milliseconds releaseAfter) {
    co_await turn->waiting();
    if (state->closed) co_return;

    auto outcome = std::make_shared<WorkOutcome>();
    auto done = std::make_shared<Wakeup>();
    state->watch(done);
    try {
        auto work = step();
        drive(std::move(work), outcome, done);
    } catch (...) {
        outcome->error = std::current_exception();
        outcome->ended = true;
    }
    if (!outcome->ended) {
        QTimer::singleShot(releaseAfter, [done] { done->wake(); });
        co_await done->waiting();
        if (state->closed) co_return;
    }
    if (!outcome->ended)
        logQueueError(QStringLiteral("the frame was still being handled after %1 ms").arg(releaseAfter.count()));
    else if (outcome->error)
        logQueueError(describeFailure(outcome->error));
    // From the event loop, so that a long run of waiting steps does not
    // resume one inside the other on an ever deeper stack.
    QTimer::singleShot(0, [next] { next->wake(); });
}

SerialFrameQueue::SerialFrameQueue(std::chrono::milliseconds releaseAfter)
    : m_releaseAfter(releaseAfter), m_state(std::make_shared<State>()) {
    m_state->tail = std::make_shared<Wakeup>();
    m_state->tail->wake();
}

SerialFrameQueue::~SerialFrameQueue() {
    close();
}

void SerialFrameQueue::enqueue(Step step) {
    if (m_state->closed) return;
    auto next = std::make_shared<Wakeup>();
    m_state->watch(next);
    auto turn = std::exchange(m_state->tail, next);
    detach(runStep(m_state, std::move(turn), std::move(next), std::move(step), m_releaseAfter), "[Velorin WS]");
}

void SerialFrameQueue::close() {
    if (m_state->closed) return;
    m_state->closed = true;
    m_state->tail.reset();
    // A woken step ends and drops its wake-ups: take the list first.
    const auto waits = std::exchange(m_state->waits, {});
    for (const auto &wait : waits)
        if (auto wakeup = wait.lock()) wakeup->wake();
}

} // namespace velorin
