/*
 * Checks that KeyedSerialExecutor runs operations of one key one after another, lets different
 * keys overlap, and carries on after a failure. Test operations write to a journal when they start
 * and end, and wait in between on a gate the test opens, so the order of events is under the
 * test's control rather than left to timing.
 */
#include "core/utils/async_event.h"
#include "core/utils/keyed_serial_executor.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velorin {
namespace {

// An operation that records when it starts and ends, and ends only when its
// gate opens.
struct Step {
    // Shared so that a running operation keeps its gate alive independently of the Step.
    std::shared_ptr<AsyncEvent> gate = std::make_shared<AsyncEvent>();
};

// The parameters are taken by value because a coroutine outlives the call that starts it, and
// references could dangle once it suspends. The journal is a bare pointer, so it must outlive the
// task.
QCoro::Task<int> gated(std::shared_ptr<AsyncEvent> gate, QStringList *journal, QString name, bool fail) {
    journal->append(name + QStringLiteral(" start"));
    co_await gate->wait();
    journal->append(name + QStringLiteral(" end"));
    // Thrown after the end is recorded, so a failing operation still leaves both journal entries.
    if (fail) throw std::runtime_error("operation failed");
    co_return 1;
}

std::function<QCoro::Task<int>()> operation(Step &step, QStringList *journal, QString name, bool fail = false) {
    // This lambda is no coroutine itself: it copies its captures into gated() and returns, so
    // nothing in the running task refers back to the lambda.
    return [gate = step.gate, journal, name, fail] { return gated(gate, journal, name, fail); };
}

QCoro::Task<void> runQuietly(KeyedSerialExecutor &executor, QString key, std::function<QCoro::Task<int>()> op) {
    // Lets a test wait for an operation's end without caring how it ended.
    try {
        co_await executor.run<int>(key, std::move(op));
    } catch (const std::exception &) {
    }
}

TEST(KeyedSerialExecutor, RunsOneKeysOperationsInCallOrder) {
    KeyedSerialExecutor executor;
    QStringList journal;
    Step a, b, c;
    // QCoro tasks start running when called, so these three lines queue a, b and c in that order
    // before anything is awaited.
    auto ta = runQuietly(executor, QStringLiteral("k"), operation(a, &journal, QStringLiteral("a")));
    auto tb = runQuietly(executor, QStringLiteral("k"), operation(b, &journal, QStringLiteral("b")));
    auto tc = runQuietly(executor, QStringLiteral("k"), operation(c, &journal, QStringLiteral("c")));
    // Gives the event loop a chance to start b or c too early; only a may have begun.
    QCoreApplication::processEvents();
    EXPECT_EQ(journal, QStringList{QStringLiteral("a start")});

    // Later operations finishing their gates early must still wait their turn.
    c.gate->set();
    b.gate->set();
    QCoreApplication::processEvents();
    EXPECT_EQ(journal, QStringList{QStringLiteral("a start")});

    a.gate->set();
    // Waiting for c is enough, as it can end only after a and b.
    test::waitFor(std::move(tc));
    EXPECT_EQ(journal, (QStringList{QStringLiteral("a start"), QStringLiteral("a end"), QStringLiteral("b start"),
                                    QStringLiteral("b end"), QStringLiteral("c start"), QStringLiteral("c end")}));
    // A key whose operations are all done must no longer be counted.
    EXPECT_EQ(executor.busyKeyCount(), 0);
}

TEST(KeyedSerialExecutor, AFailureDoesNotBlockTheNextOperation) {
    KeyedSerialExecutor executor;
    QStringList journal;
    Step a, b;
    a.gate->set();
    b.gate->set();
    auto first = executor.run<int>(QStringLiteral("k"), operation(a, &journal, QStringLiteral("a"), true));
    auto second = executor.run<int>(QStringLiteral("k"), operation(b, &journal, QStringLiteral("b")));
    // The exception reaches the caller of the failed operation alone; the second one still runs
    // and returns its own result.
    EXPECT_THROW(test::waitFor(std::move(first)), std::runtime_error);
    EXPECT_EQ(test::waitFor(std::move(second)), 1);
}

TEST(KeyedSerialExecutor, DifferentKeysDoNotWaitForEachOther) {
    KeyedSerialExecutor executor;
    QStringList journal;
    Step slow, fast;
    fast.gate->set();
    auto blocked = runQuietly(executor, QStringLiteral("one"), operation(slow, &journal, QStringLiteral("slow")));
    auto other = executor.run<int>(QStringLiteral("two"), operation(fast, &journal, QStringLiteral("fast")));
    // With one queue for all keys this could not finish, because the gate of slow is still shut.
    EXPECT_EQ(test::waitFor(std::move(other)), 1);
    EXPECT_TRUE(journal.contains(QStringLiteral("fast end")));
    EXPECT_FALSE(journal.contains(QStringLiteral("slow end")));
    // Lets the blocked operation end while the executor and the journal still exist.
    slow.gate->set();
    test::waitFor(std::move(blocked));
}

TEST(KeyedSerialExecutor, VoidOperationsChainToo) {
    KeyedSerialExecutor executor;
    QStringList journal;
    auto append = [&journal](QString text) {
        // Here the lambda itself is a coroutine and reads its captures through the closure. It
        // never suspends before co_return, so the closure is needed only while the call runs.
        return [&journal, text]() -> QCoro::Task<void> {
            journal.append(text);
            co_return;
        };
    };
    auto first = executor.run<void>(QStringLiteral("k"), append(QStringLiteral("1")));
    auto second = executor.run<void>(QStringLiteral("k"), append(QStringLiteral("2")));
    // The second is awaited first, so it must complete without anyone having awaited the first.
    test::waitFor(std::move(second));
    test::waitFor(std::move(first));
    EXPECT_EQ(journal, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
}

} // namespace
} // namespace velorin
