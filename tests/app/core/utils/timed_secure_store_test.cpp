/*
 * Checks the time limits that TimedSecureStore puts on a slow secure storage. A call answers with
 * the storage's result, or with nullopt once its limit has passed, yet the storage call behind it
 * goes on. Calls on one entry run in the order they were made, so a late write cannot land after a
 * later delete, while other entries do not wait. The tests use a fake whose calls can be held and
 * released, and one that throws.
 */
#include "core/utils/timed_secure_store.h"
#include "support/fakes/fake_secure_storage.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velorin {
namespace {

using namespace std::chrono_literals;

class TimedSecureStoreTest : public ::testing::Test {
protected:
    // Calls that ran out of time are still in flight when a test ends. They are let go and waited
    // for here, so that none runs on into the next test.
    void TearDown() override {
        storage->release();
        EXPECT_TRUE(test::waitUntil([this] { return storage->inFlight() == 0; }));
    }

    std::shared_ptr<test::FakeSecureStorage> storage = std::make_shared<test::FakeSecureStorage>();
};

TEST_F(TimedSecureStoreTest, AnswersWithinTheLimitAndNoneAfterIt) {
    TimedSecureStore store(storage);
    // The outer optional tells whether the call answered in time, the inner ok whether the storage
    // did its work.
    EXPECT_TRUE(test::waitFor(store.write(QStringLiteral("k"), QStringLiteral("v"), 1s))->ok);
    const auto read = test::waitFor(store.read(QStringLiteral("k"), 1s));
    ASSERT_TRUE(read && read->found());
    EXPECT_EQ(read->value, QStringLiteral("v"));

    storage->hold();
    // The entry exists, so nullopt here means the limit passed and not that nothing was found.
    EXPECT_EQ(test::waitFor(store.read(QStringLiteral("k"), 5ms)), std::nullopt);
    EXPECT_EQ(test::waitFor(store.remove(QStringLiteral("k"), 5ms)), std::nullopt);
}

TEST_F(TimedSecureStoreTest, ALateWriteLandsBeforeTheCallsMadeAfterItOnTheSameEntry) {
    TimedSecureStore store(storage);
    storage->entries.insert(QStringLiteral("k"), QStringLiteral("old"));
    // Just writes to "k" are held. The read and the delete below could go straight through if they
    // did not queue behind the write.
    storage->holdWrites(QStringLiteral("k"));
    EXPECT_EQ(test::waitFor(store.write(QStringLiteral("k"), QStringLiteral("late"), 5ms)), std::nullopt);

    // Queued behind the write, not answered from the store as it was.
    EXPECT_EQ(test::waitFor(store.read(QStringLiteral("k"), 5ms)), std::nullopt);
    EXPECT_EQ(test::waitFor(store.remove(QStringLiteral("k"), 5ms)), std::nullopt);
    // Another entry does not wait.
    EXPECT_TRUE(test::waitFor(store.write(QStringLiteral("other"), QStringLiteral("x"), 1s))->ok);

    storage->release();
    // The delete was given up by its caller long ago but still has to run, after the released
    // write.
    ASSERT_TRUE(test::waitUntil([&] { return storage->inFlight() == 0 && storage->removeCount == 1; }));
    EXPECT_TRUE(test::waitUntil([&] { return !storage->entries.contains(QStringLiteral("k")); }))
        << "the delete made after the write is the last word";
}

TEST_F(TimedSecureStoreTest, ACallOutlivesTheHelperAndItsCallerAndKeepsTheStoreUntilItEnds) {
    auto own = std::make_shared<test::FakeSecureStorage>();
    // A weak pointer watches the storage without keeping it alive. The raw pointer below is valid
    // only as long as the late call holds the storage, so it is not used after the release.
    std::weak_ptr<test::FakeSecureStorage> watched = own;
    test::FakeSecureStorage *gate = own.get();
    gate->hold();
    {
        // The test's own reference moves into the helper, so once this block ends the unfinished
        // call is the one owner left.
        TimedSecureStore store(std::move(own));
        EXPECT_EQ(test::waitFor(store.write(QStringLiteral("k"), QStringLiteral("v"), 5ms)), std::nullopt);
    }
    ASSERT_FALSE(watched.expired()) << "the late call still holds the store";
    EXPECT_EQ(gate->inFlight(), 1);
    gate->release();
    EXPECT_TRUE(test::waitUntil([&] { return watched.expired(); })) << "and lets it go when it ends";
}

// The co_return after each throw cannot be reached, but it makes the function a coroutine. The
// exception is therefore kept in the task and surfaces when the task is awaited, not at the call.
class ThrowingStorage : public platform::SecureStorage {
public:
    QCoro::Task<platform::SecureReadResult> read(QString) override {
        throw std::runtime_error("keychain gone");
        co_return platform::SecureReadResult{};
    }
    QCoro::Task<platform::SecureWriteResult> write(QString, QString) override {
        throw std::runtime_error("keychain gone");
        co_return platform::SecureWriteResult{};
    }
    QCoro::Task<platform::SecureWriteResult> remove(QString) override {
        throw std::runtime_error("keychain gone");
        co_return platform::SecureWriteResult{};
    }
};

TEST_F(TimedSecureStoreTest, AStoreThatThrowsAnswersFailedWithItsText) {
    TimedSecureStore store(std::make_shared<ThrowingStorage>());
    const auto read = test::waitFor(store.read(QStringLiteral("k"), 1s));
    ASSERT_TRUE(read);
    // A storage that throws is an answer, not a timeout: the optional is filled and carries the
    // exception's text.
    EXPECT_TRUE(read->failed());
    EXPECT_EQ(read->error, QStringLiteral("keychain gone"));
    const auto written = test::waitFor(store.write(QStringLiteral("k"), QStringLiteral("v"), 1s));
    ASSERT_TRUE(written);
    EXPECT_FALSE(written->ok);
    EXPECT_EQ(written->error, QStringLiteral("keychain gone"));
    const auto removed = test::waitFor(store.remove(QStringLiteral("k"), 1s));
    ASSERT_TRUE(removed);
    EXPECT_FALSE(removed->ok);
}

} // namespace
} // namespace velorin
