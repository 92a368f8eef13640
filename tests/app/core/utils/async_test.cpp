/*
 * Exercises the coroutine helpers for time limits, detached work, events and background jobs, and
 * the test suite's own waitFor. Many tests hold a task at an AsyncEvent used as a gate: the task
 * starts at once, suspends there, and goes on after the test sets the event and the event loop
 * runs. That places a result or failure before or after a limit. Detached work and the wait scale
 * are shared by the whole process, so tests let their suspended tasks end and put the scale back.
 */
#include "core/utils/async.h"
#include "core/utils/async_event.h"
#include "core/utils/detached_work.h"
#include "core/utils/run_in_background.h"
#include "support/fakes/fake_secure_storage.h"
#include "support/log_capture.h"
#include "support/wait_for.h"

#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <atomic>
#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;

namespace velorin {
namespace {

// The gate is taken by value: the coroutine's frame then shares ownership, so a task abandoned by
// its waiter still has a live event to resume from.
QCoro::Task<int> valueAfter(std::shared_ptr<AsyncEvent> gate, int value) {
    co_await gate->wait();
    co_return value;
}

QCoro::Task<int> failAfter(std::shared_ptr<AsyncEvent> gate) {
    co_await gate->wait();
    throw std::runtime_error("late failure");
}

// Reads through a time limit the way the services do; dies before the read.
class LimitedReader {
public:
    explicit LimitedReader(std::shared_ptr<test::FakeSecureStorage> storage) : m_storage(std::move(storage)) {}

    QCoro::Task<std::optional<QString>> read(QString key) {
        auto result = co_await withTimeout(m_storage->read(key), 20ms);
        // Two cases give the same empty answer: an empty optional when the 20 ms pass first, and a
        // finished read that found no entry.
        if (!result || !result->found()) co_return std::nullopt;
        co_return result->value;
    }

private:
    std::shared_ptr<test::FakeSecureStorage> m_storage;
};

TEST(WithTimeout, GivesTheValueOfWorkThatEndsInTime) {
    auto gate = std::make_shared<AsyncEvent>();
    gate->set();
    auto result = test::waitFor(withTimeout(valueAfter(gate, 7), 1000ms));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, 7);
}

TEST(WithTimeout, GivesNothingWhenTheLimitPassesFirstAndTheWorkGoesOn) {
    auto gate = std::make_shared<AsyncEvent>();
    bool finished = false;
    // The lambda takes its data as parameters rather than captures, as parameters are copied into
    // the coroutine's frame while captures stay in the lambda object.
    auto work = [](std::shared_ptr<AsyncEvent> g, bool *done) -> QCoro::Task<int> {
        co_await g->wait();
        *done = true;
        co_return 1;
    };
    auto result = test::waitFor(withTimeout(work(gate, &finished), 10ms));
    EXPECT_FALSE(result.has_value());
    EXPECT_FALSE(finished);
    // The limit ended only the wait. Opening the gate lets the same work resume and write its
    // flag, which must happen while finished is still in scope.
    gate->set();
    EXPECT_TRUE(test::processEventsUntil([&] { return finished; }));
}

TEST(WithTimeout, RethrowsAFailureWithinTheLimit) {
    auto gate = std::make_shared<AsyncEvent>();
    gate->set();
    EXPECT_THROW(test::waitFor(withTimeout(failAfter(gate), 1000ms)), std::runtime_error);
}

TEST(WithTimeout, DropsAFailureThatComesAfterTheLimit) {
    auto gate = std::make_shared<AsyncEvent>();
    auto result = test::waitFor(withTimeout(failAfter(gate), 10ms));
    EXPECT_FALSE(result.has_value());
    gate->set();
    // A dropped failure leaves nothing to wait for, so the loop is turned twice to give it the
    // chance to surface. An exception that escaped here would fail the test.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

TEST(WithTimeout, LateResultAfterTheOwnerDiedIsDroppedSafely) {
    auto storage = std::make_shared<test::FakeSecureStorage>();
    storage->entries[QStringLiteral("k")] = QStringLiteral("secret");
    // The entry exists but its read is held back, so the empty value below can come only from the
    // time limit.
    storage->hold();
    auto reader = std::make_unique<LimitedReader>(storage);

    auto value = test::waitFor(reader->read(QStringLiteral("k")));
    EXPECT_FALSE(value.has_value());

    // The order matters: the reader is gone before the storage answers, while the test's own
    // pointer keeps the storage alive to deliver the late result.
    reader.reset();
    storage->release();
    ASSERT_TRUE(test::waitUntil([&] { return storage->inFlight() == 0; }));
    EXPECT_EQ(storage->readCount, 1);
}

TEST(WithTimeout, VoidWorkReportsWhetherItFinished) {
    auto gate = std::make_shared<AsyncEvent>();
    auto work = [](std::shared_ptr<AsyncEvent> g) -> QCoro::Task<void> { co_await g->wait(); };
    EXPECT_FALSE(test::waitFor(withTimeout(work(gate), 10ms)));
    gate->set();
    EXPECT_TRUE(test::waitFor(withTimeout(work(gate), 1000ms)));
}

TEST(Detach, LogsAThrownExceptionAndCarriesOn) {
    test::LogCapture log;
    auto gate = std::make_shared<AsyncEvent>();
    detach(failAfter(gate), "[test tag]");
    gate->set();
    EXPECT_TRUE(test::processEventsUntil([&] { return log.contains(QStringLiteral("late failure")); }));
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("[test tag]")));
}

TEST(Detach, LogsAFailureThrownBeforeTheFirstSuspension) {
    test::LogCapture log;
    // The co_return is never reached, but makes the lambda a coroutine: the exception is stored in
    // the task instead of leaving the call to failing().
    auto failing = []() -> QCoro::Task<void> { throw std::logic_error("at once"); co_return; };
    detach(failing(), "[test tag]");
    EXPECT_TRUE(log.contains(QStringLiteral("at once")));
}

// An object that detached work runs on.
struct Counter {
    QCoro::Task<int> countAfter(std::shared_ptr<AsyncEvent> gate) {
        co_await gate->wait();
        // Touches the object after the suspension, so the Counter has to outlive the wait at the
        // gate.
        co_return ++count;
    }
    int count = 0;
};

TEST(Detach, WorkThatHoldsItsOwnerKeepsItUntilTheWorkEndsAndLogsItsFailure) {
    auto gate = std::make_shared<AsyncEvent>();
    auto counter = std::make_shared<Counter>();
    const std::weak_ptr<Counter> watched = counter;
    detachHolding(counter, counter->countAfter(gate), "[test tag]");
    // Drops the test's own pointer, leaving the one detachHolding keeps. The weak pointer then
    // shows when that is released.
    counter.reset();
    EXPECT_FALSE(watched.expired());
    gate->set();
    EXPECT_TRUE(test::processEventsUntil([&] { return watched.expired(); }));

    test::LogCapture log;
    auto failingGate = std::make_shared<AsyncEvent>();
    auto owner = std::make_shared<Counter>();
    const std::weak_ptr<Counter> failingOwner = owner;
    detachHolding(owner, failAfter(failingGate), "[test tag]");
    owner.reset();
    failingGate->set();
    EXPECT_TRUE(test::processEventsUntil([&] { return log.contains(QStringLiteral("late failure")); }));
    EXPECT_TRUE(failingOwner.expired());
}

TEST(DetachedWork, FinishingRunsTheLoopUntilEveryDetachedWorkHasEnded) {
    test::LogCapture log;
    EXPECT_EQ(finishDetachedWork(0ms), 0) << "nothing started";
    auto gate = std::make_shared<AsyncEvent>();
    auto failingGate = std::make_shared<AsyncEvent>();
    auto counter = std::make_shared<Counter>();
    const std::weak_ptr<Counter> watched = counter;
    detachHolding(counter, counter->countAfter(gate), "[test tag]");
    detach(failAfter(failingGate), "[test tag]");
    counter.reset();
    EXPECT_EQ(runningDetachedWork(), 2);
    // The timer can fire only once an event loop runs, so the gates open from inside
    // finishDetachedWork. With a limit of 24 hours, its return shows that the work ended, not that
    // time ran out.
    QTimer::singleShot(0, [gate, failingGate] {
        gate->set();
        failingGate->set();
    });
    EXPECT_EQ(finishDetachedWork(24h), 0);
    EXPECT_TRUE(watched.expired());
    EXPECT_TRUE(log.contains(QStringLiteral("late failure")));
}

TEST(DetachedWork, FinishingGivesUpAtItsLimitAndCountsWhatStillRuns) {
    auto gate = std::make_shared<AsyncEvent>();
    detach(valueAfter(gate, 1), "[test tag]");
    EXPECT_EQ(finishDetachedWork(10ms), 1);
    // Lets the work end before the test does, as it would otherwise still be counted by later
    // tests.
    gate->set();
    EXPECT_EQ(finishDetachedWork(24h), 0);
}

TEST(AsyncEvent, WakesEveryWaiterAndStaysSetUntilReset) {
    AsyncEvent event;
    int woken = 0;
    auto waiter = [](const AsyncEvent *e, int *count) -> QCoro::Task<void> {
        co_await e->wait();
        ++*count;
    };
    detach(waiter(&event, &woken), "[test]");
    detach(waiter(&event, &woken), "[test]");
    QCoreApplication::processEvents();
    EXPECT_EQ(woken, 0);
    event.set();
    EXPECT_TRUE(test::processEventsUntil([&] { return woken == 2; }));
    EXPECT_TRUE(test::waitFor(event.wait(1ms)));
    event.reset();
    EXPECT_FALSE(test::waitFor(event.wait(1ms)));
}

TEST(RunInBackground, RunsOffTheCallingThreadAndReturnsTheResult) {
    const auto *mainThread = QThread::currentThread();
    auto result = test::waitFor(runInBackground([mainThread] { return QThread::currentThread() != mainThread; }));
    EXPECT_TRUE(result);
}

TEST(RunInBackground, RethrowsTheJobsException) {
    // A lambda that only throws would return void, so the int is spelled out. The second case
    // covers a job without a result.
    EXPECT_THROW(test::waitFor(runInBackground([]() -> int { throw std::runtime_error("job failed"); })),
                 std::runtime_error);
    EXPECT_THROW(test::waitFor(runInBackground([] { throw std::runtime_error("void job failed"); })),
                 std::runtime_error);
}

// A result that counts how often it was copied: a parsed frame or a list of
// keys as long as a history costs as much to copy as to build.
struct CountedCopies {
    explicit CountedCopies(std::shared_ptr<std::atomic<int>> counter) : copies(std::move(counter)) {}
    CountedCopies(const CountedCopies &other) : copies(other.copies) { ++*copies; }
    CountedCopies(CountedCopies &&) noexcept = default;
    // Assignment is deleted so that a result can only be handed on by construction, where copies
    // are counted and moves are not.
    CountedCopies &operator=(const CountedCopies &) = delete;
    CountedCopies &operator=(CountedCopies &&) = delete;
    std::shared_ptr<std::atomic<int>> copies;
};

TEST(RunInBackground, HandsTheResultOverWithoutCopyingIt) {
    auto copies = std::make_shared<std::atomic<int>>(0);
    auto result = test::waitFor(runInBackground([copies] { return CountedCopies(copies); }));
    EXPECT_EQ(result.copies, copies);
    EXPECT_EQ(copies->load(), 0);
}

// Notes the thread it is destroyed on.
struct ThreadProbe {
    explicit ThreadProbe(std::shared_ptr<std::atomic<QThread *>> where) : m_where(std::move(where)) {}
    ~ThreadProbe() { m_where->store(QThread::currentThread()); }
    std::shared_ptr<std::atomic<QThread *>> m_where;
};

TEST(ReleaseInBackground, LetsTheValueGoOnAPoolThread) {
    auto where = std::make_shared<std::atomic<QThread *>>(nullptr);
    // Held through a unique pointer, so the probe is never copied and its destructor writes the
    // thread just once.
    releaseInBackground(std::make_unique<ThreadProbe>(where));
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_NE(where->load(), nullptr) << "the value was never let go";
    EXPECT_NE(where->load(), QThread::currentThread());
}

QCoro::Task<void> openGate(std::shared_ptr<AsyncEvent> gate) {
    gate->set();
    co_return;
}

// Ends the abandoned task from inside the wait for this one, then answers a
// few milliseconds later.
QCoro::Task<int> releaseDuringTheWait(std::shared_ptr<AsyncEvent> abandoned) {
    // Sleeps first so that the abandoned task ends while waitFor is already running. The 5 ms
    // after it leave room for a wrong wake-up to end that wait before the answer 5 exists.
    co_await QCoro::sleepFor(1ms);
    abandoned->set();
    co_await QCoro::sleepFor(5ms);
    co_return 5;
}

// Waits for a task that never ends within `limit`; answers whether the wait
// threw its own failure.
bool waitedInVain(std::shared_ptr<AsyncEvent> gate, std::chrono::milliseconds limit) {
    // A wait that runs out does two things: it records a test failure and throws WaitTimedOut.
    // Only that exception is caught, so the task's own failure would pass through.
    try {
        test::waitFor(valueAfter(std::move(gate), 1), limit);
    } catch (const test::WaitTimedOut &) {
        return true;
    }
    return false;
}

TEST(WaitFor, GivesTheResultOrRethrowsTheFailure) {
    auto gate = std::make_shared<AsyncEvent>();
    gate->set();
    EXPECT_EQ(test::waitFor(valueAfter(gate, 7)), 7);
    EXPECT_THROW(test::waitFor(failAfter(gate)), std::runtime_error);
    auto closed = std::make_shared<AsyncEvent>();
    test::waitFor(openGate(closed));
    EXPECT_TRUE(closed->isSet());
}

TEST(WaitFor, ATaskThatNeverEndsFailsTheTestNamingTheLimit) {
    EXPECT_EQ(test::kWaitForLimit, 30s);
    auto gate = std::make_shared<AsyncEvent>();
    bool threw = false;
    // The macro takes in the failure that waitFor records, so the time-out does not fail this
    // test; the message must contain the given text.
    EXPECT_NONFATAL_FAILURE(threw = waitedInVain(gate, 20ms), "the task did not finish within 20 ms");
    EXPECT_TRUE(threw);
    // The abandoned task ends, so nothing it holds outlives the test.
    gate->set();
    QCoreApplication::processEvents();
}

TEST(WaitFor, ATaskThatEndsAfterItsWaitGaveUpWakesNothing) {
    auto abandoned = std::make_shared<AsyncEvent>();
    EXPECT_NONFATAL_FAILURE(waitedInVain(abandoned, 10ms), "within 10 ms");
    // The abandoned task ends inside a later wait; that wait goes on until
    // its own task ends.
    EXPECT_EQ(test::waitFor(releaseDuringTheWait(abandoned)), 5);
}

// The waits' scale set for one test, and the machine's own back after it.
class WaitScaleSet {
public:
    // Both members are read before the body overwrites the variable. qgetenv gives an empty array
    // for an unset variable too, so m_wasSet is needed to tell unset from empty.
    explicit WaitScaleSet(const QByteArray &scale) : m_was(qgetenv(kVariable)), m_wasSet(qEnvironmentVariableIsSet(kVariable)) {
        qputenv(kVariable, scale);
    }
    ~WaitScaleSet() {
        if (m_wasSet) qputenv(kVariable, m_was);
        else qunsetenv(kVariable);
    }

private:
    static constexpr const char *kVariable = "VELORIN_TEST_WAIT_SCALE";
    QByteArray m_was;
    bool m_wasSet;
};

// On a busy machine every limit grows by one factor: a wait of 1 ms still
// sees what comes 20 ms later, a task's wait names both limits, and no scale
// makes a limit shorter than written.
TEST(WaitFor, EveryLimitGrowsByTheMachinesWaitScale) {
    {
        WaitScaleSet busy("1000");
        EXPECT_GE(test::waitScale(), 1000.0);
        bool fired = false;
        QTimer::singleShot(20ms, [&fired] { fired = true; });
        // The limit of 1 ms becomes 1000 ms at this scale, well past the timer's 20 ms.
        EXPECT_TRUE(test::waitUntil([&] { return fired; }, 1ms)) << "the wait did not follow the scale";
        auto gate = std::make_shared<AsyncEvent>();
        QTimer::singleShot(20ms, [gate] { gate->set(); });
        EXPECT_EQ(test::waitFor(valueAfter(gate, 3), 1ms), 3);
        EXPECT_EQ(test::scaledTurns(2), 2000);
    }
    // Below one, negative, not a number and not numeric at all: with each the 20 ms must not
    // shrink.
    for (const char *idle : {"0.25", "-3", "nan", "many"}) {
        SCOPED_TRACE(idle);
        WaitScaleSet set(idle);
        EXPECT_GE(test::scaledLimit(20ms), 20ms);
    }
    WaitScaleSet twice("2");
    auto never = std::make_shared<AsyncEvent>();
    // 10 ms times the scale of 2 gives the 20 ms in the message, next to the limit as written.
    EXPECT_NONFATAL_FAILURE(waitedInVain(never, 10ms), "within 10 ms (20 ms at this machine's wait scale)");
    never->set();
    QCoreApplication::processEvents();
}

} // namespace
} // namespace velorin
