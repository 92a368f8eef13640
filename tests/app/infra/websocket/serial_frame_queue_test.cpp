/*
 * Exercises a queue that runs asynchronous steps one after another. Each step is enqueued as a
 * callable that returns a task, and the queue starts it when its turn comes. The steps write to a
 * shared trace, whose order shows when each began and ended, and gates hold a step open for as
 * long as a test needs. A step that fails or outlasts the time limit is logged and the next one
 * starts; closing drops the waiting steps but leaves the running one to finish.
 */
#include "infra/websocket/serial_frame_queue.h"

#include "core/utils/async_event.h"
#include "support/log_capture.h"
#include "support/wait_for.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

#include <stdexcept>

using namespace std::chrono_literals;

namespace velorin {
namespace {

// Notes its start, waits for its gate (when it has one) or a pause, notes
// its end.
QCoro::Task<void> step(QStringList *trace, QString name, std::shared_ptr<AsyncEvent> gate,
                       std::chrono::milliseconds pause) {
    trace->append(name + QStringLiteral(" start"));
    if (gate) co_await gate->wait();
    else if (pause.count() > 0) co_await QCoro::sleepFor(pause);
    trace->append(name + QStringLiteral(" end"));
}

// Completes without suspending, so a run of these steps gives the event loop no turn of its own
// between them.
QCoro::Task<void> nothing() {
    co_return;
}

QCoro::Task<void> failingStep(QStringList *trace) {
    trace->append(QStringLiteral("failing"));
    // The co_return below is never reached but makes this function a coroutine: the exception is
    // stored in the task and surfaces when it is awaited, not during the call.
    throw std::runtime_error("handler broke");
    co_return;
}

TEST(SerialFrameQueue, StepsRunOneAtATimeInArrivalOrder) {
    QStringList trace;
    SerialFrameQueue queue(5s);
    // The first pauses longest: a queue that ran them side by side would
    // finish them in the reverse order.
    queue.enqueue([&] { return step(&trace, QStringLiteral("a"), nullptr, 30ms); });
    queue.enqueue([&] { return step(&trace, QStringLiteral("b"), nullptr, 10ms); });
    queue.enqueue([&] { return step(&trace, QStringLiteral("c"), nullptr, 0ms); });
    // Three steps with two notes each make six entries.
    ASSERT_TRUE(test::waitUntil([&] { return trace.size() == 6; }));
    EXPECT_EQ(trace, (QStringList{"a start", "a end", "b start", "b end", "c start", "c end"}));
}

TEST(SerialFrameQueue, AStepStillRunningAtTheLimitLetsTheNextStartBesideIt) {
    test::LogCapture log;
    QStringList trace;
    auto gate = std::make_shared<AsyncEvent>();
    // The limit is short because the first step waits on a gate that opens only after the checks.
    SerialFrameQueue queue(30ms);
    queue.enqueue([&] { return step(&trace, QStringLiteral("hung"), gate, 0ms); });
    queue.enqueue([&] { return step(&trace, QStringLiteral("next"), nullptr, 0ms); });

    ASSERT_TRUE(test::waitUntil([&] { return trace.contains(QStringLiteral("next end")); }));
    // The limit ends the queue's wait, not the step: there is no end for it in the trace yet, and
    // it comes once the gate opens.
    EXPECT_EQ(trace, (QStringList{"hung start", "next start", "next end"}));
    EXPECT_EQ(log.count(QStringLiteral("[Velorin WS] Event queue error: ")), 1);

    gate->set();
    EXPECT_TRUE(test::waitUntil([&] { return trace.last() == QStringLiteral("hung end"); }));
}

TEST(SerialFrameQueue, AFailedStepIsLoggedAndTheQueueGoesOn) {
    test::LogCapture log;
    QStringList trace;
    SerialFrameQueue queue(5s);
    queue.enqueue([&] { return failingStep(&trace); });
    queue.enqueue([&] { return step(&trace, QStringLiteral("after"), nullptr, 0ms); });
    ASSERT_TRUE(test::waitUntil([&] { return trace.contains(QStringLiteral("after end")); }));
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin WS] Event queue error: handler broke")));
}

TEST(SerialFrameQueue, AStepThatCannotEvenStartIsLoggedToo) {
    test::LogCapture log;
    QStringList trace;
    SerialFrameQueue queue(5s);
    // With no co_await or co_return inside, this lambda is a plain function, so it throws while
    // being called, before any task exists.
    queue.enqueue([]() -> QCoro::Task<void> { throw std::runtime_error("not a text frame"); });
    queue.enqueue([&] { return step(&trace, QStringLiteral("after"), nullptr, 0ms); });
    ASSERT_TRUE(test::waitUntil([&] { return trace.contains(QStringLiteral("after end")); }));
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin WS] Event queue error: not a text frame")));
}

TEST(SerialFrameQueue, AFailureThatQuotesWhatItReadIsLoggedWithoutIt) {
    test::LogCapture log;
    QStringList trace;
    SerialFrameQueue queue(5s);
    queue.enqueue([]() -> QCoro::Task<void> {
        // The closing brace is missing, so parse() throws, and the library's own message can quote
        // the text it last read. The log may give the byte position but none of the message's
        // content.
        [[maybe_unused]] const auto never = nlohmann::json::parse(R"({"text":"tajná zpráva")");
        co_return;
    });
    queue.enqueue([&] { return step(&trace, QStringLiteral("after"), nullptr, 0ms); });
    ASSERT_TRUE(test::waitUntil([&] { return trace.contains(QStringLiteral("after end")); }));
    EXPECT_EQ(log.count(QStringLiteral("[Velorin WS] Event queue error: invalid JSON at byte")), 1);
    for (const auto &line : log.lines()) EXPECT_FALSE(line.contains(QStringLiteral("tajná"))) << line.toStdString();
}

TEST(SerialFrameQueue, ClosingEndsEveryWaitingStepAtOnceWithoutRunningItAndDropsWhatItHolds) {
    struct Case {
        const char *name;
        bool byDestruction;
    };
    for (const Case c : {Case{"closed", false}, Case{"destroyed", true}}) {
        SCOPED_TRACE(c.name);
        QStringList trace;
        auto gate = std::make_shared<AsyncEvent>();
        auto held = std::make_shared<int>(0);
        const std::weak_ptr<int> watched = held;
        // The limit is far longer than the test, so the waiting steps cannot start because the
        // first one timed out.
        auto queue = std::make_unique<SerialFrameQueue>(60s);
        queue->enqueue([&] { return step(&trace, QStringLiteral("hung"), gate, 0ms); });
        for (const char *name : {"a", "b", "c"})
            queue->enqueue([&trace, held, name = QString::fromLatin1(name)] {
                return step(&trace, name, nullptr, 0ms);
            });
        // From here on the closures inside the queue are the sole owners of the value, so the weak
        // pointer expires exactly when the last of them is destroyed.
        held.reset();
        // The first step must have started before the close, or it would count as a waiting one
        // and be dropped as well.
        ASSERT_TRUE(test::waitUntil([&] { return !trace.isEmpty(); }));

        // No event loop turn between closing and the checks: the waiting
        // steps end inside the call.
        std::weak_ptr<int> lateWatched;
        if (c.byDestruction) {
            queue.reset();
        } else {
            queue->close();
            // Destruction leaves no queue to enqueue on, so this part belongs to the closed case;
            // in the other one lateWatched stays empty and counts as expired from the start.
            auto late = std::make_shared<int>(0);
            lateWatched = late;
            queue->enqueue([&trace, late] { return step(&trace, QStringLiteral("late"), nullptr, 0ms); });
        }
        // Gone with their closures, the waiting steps can never run.
        EXPECT_TRUE(watched.expired()) << "the waiting steps let go of what their work would have used";
        EXPECT_TRUE(lateWatched.expired()) << "a step enqueued after the close was kept";

        // The step that was already running outlives even the queue, so whatever it uses must not
        // belong to the queue.
        gate->set();
        ASSERT_TRUE(test::waitUntil([&] { return trace.contains(QStringLiteral("hung end")); }))
            << "the running work did not go on to its end";
        EXPECT_EQ(trace, (QStringList{"hung start", "hung end"}));
    }
}

TEST(SerialFrameQueue, ALongRunOfWaitingStepsDoesNotNestOnTheStack) {
    QStringList trace;
    auto gate = std::make_shared<AsyncEvent>();
    SerialFrameQueue queue(60s);
    queue.enqueue([&] { return step(&trace, QStringLiteral("first"), gate, 0ms); });
    // If each finished step started the next from within its own completion, the calls would nest
    // 20,000 deep and could exhaust the stack.
    constexpr int kWaiting = 20000;
    int done = 0;
    for (int i = 0; i < kWaiting; ++i)
        queue.enqueue([&done] {
            ++done;
            return nothing();
        });
    gate->set();
    EXPECT_TRUE(test::waitUntil([&] { return done == kWaiting; }, 20s));
}

} // namespace
} // namespace velorin
