/*
 * Checks when a live query runs again and what its listeners are told. The tests count the pending
 * actions with a query that also counts its own runs, collect each delivered value in `seen` and
 * each message in `errors`, and call settle() before looking at them. Results arrive as queued
 * events, so without settle() a test would compare too early. The later tests add a second
 * database object on the same file.
 */
#include "support/database_fixture.h"

#include "data/local/daos/pending_actions_dao.h"
#include "data/local/database_exception.h"
#include "data/local/live_query.h"
#include "data/local/sql_connection.h"
#include "support/wait_for.h"

#include <QObject>
#include <gtest/gtest.h>

#include <atomic>

namespace velorin {
namespace {

class LiveQueryTest : public test::DatabaseTest {
protected:
    void SetUp() override {
        test::DatabaseTest::SetUp();
        database = makeDatabase();
    }

    // Counts the pending actions; `runs` counts how often the query ran.
    std::unique_ptr<LiveQuery<qint64>> countQuery(AppDatabase &db) {
        // The lambda gets its own reference to the counter, so the counter lives as long as the
        // query that raises it.
        auto counter = runs;
        return std::make_unique<LiveQuery<qint64>>(db, QSet<QString>{QStringLiteral("pending_actions")},
                                                   [counter](SqlConnection &c) {
                                                       ++*counter;
                                                       return std::get<qint64>(c.queryValue(
                                                           QStringLiteral("SELECT count(*) FROM pending_actions")));
                                                   });
    }

    // Values and errors go to separate lists, so a test can see that a failed run delivers no
    // value.
    void listen(LiveQuery<qint64> &query) {
        query.listen(&receiver, [this](qint64 value) { seen.push_back(value); },
                     [this](const QString &message) { errors.append(message); });
    }

    // Every result a write caused has arrived once a later statement is back.
    void settle(AppDatabase &db) {
        // The statement queues behind the work already given to this database object. Its return
        // alone is not enough, as the results still wait as posted events; the next line delivers
        // them.
        test::waitFor(db.run([](SqlConnection &c) { return c.userVersion(); }));
        QCoreApplication::sendPostedEvents();
    }

    static PendingActionEntryCompanion action(const char *messageId) {
        return PendingActionEntryCompanion::insert(QString::fromLatin1(messageId), QStringLiteral("420"),
                                                   QStringLiteral("pin"), 1);
    }

    std::unique_ptr<AppDatabase> database;
    // Atomic and shared, since the query's function raises it while the test reads it.
    std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
    QObject receiver;
    std::vector<qint64> seen;
    QStringList errors;
};

TEST_F(LiveQueryTest, RunsOnlyOnceListenedToAndThenAfterEachWriteThatChangedItsTable) {
    auto query = countQuery(*database);
    settle(*database);
    EXPECT_EQ(runs->load(), 0) << "nobody listens yet";

    listen(*query);
    settle(*database);
    ASSERT_EQ(seen.size(), 1u);
    // The first run reports even an empty table, as 0.
    EXPECT_EQ(seen.back(), 0);

    const auto id = test::waitFor(database->pendingActionsDao().insertAction(action("m1")));
    settle(*database);
    EXPECT_EQ(seen, (std::vector<qint64>{0, 1}));

    // Writes that change no row wake nothing.
    test::waitFor(database->pendingActionsDao().deleteAction(id + 100));
    // Neither delete finds a row: the first asks for an id 100 above the one stored, the second
    // for a message without actions.
    test::waitFor(database->pendingActionsDao().deleteActionsForMessage(QStringLiteral("m9"), QStringLiteral("pin")));
    settle(*database);
    EXPECT_EQ(seen, (std::vector<qint64>{0, 1}));

    // Other tables do not concern it.
    test::waitFor(database->execute([](SqlConnection &c) {
        c.execute(QStringLiteral("INSERT INTO media_outbox (id, my_phone, contact_phone, created_at) VALUES ('t', '1', '2', 3)"));
        // A raw statement does not go through a data-access object, so it names the table it
        // changed itself. That makes this a real change notice, just for a table the query does
        // not watch.
        c.markChanged(QStringLiteral("media_outbox"));
    }));
    settle(*database);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(LiveQueryTest, ALateListenerGetsTheCurrentResultWithoutANewRun) {
    auto query = countQuery(*database);
    listen(*query);
    settle(*database);
    ASSERT_EQ(seen.size(), 1u);
    const int runsBefore = runs->load();

    QObject second;
    std::vector<qint64> secondSeen;
    query->listen(&second, [&](qint64 value) { secondSeen.push_back(value); });
    settle(*database);
    ASSERT_EQ(secondSeen.size(), 1u);
    // The second listener is served from the result already held, so the counter stays where it
    // was.
    EXPECT_EQ(runs->load(), runsBefore);
    EXPECT_EQ(seen.size(), 1u) << "the first listener is not told again";
}

TEST_F(LiveQueryTest, OnlyTheNewestRunReports) {
    auto query = countQuery(*database);
    listen(*query);
    settle(*database);
    ASSERT_EQ(seen.size(), 1u);

    std::vector<QCoro::Task<qint64>> writes;
    // All thirty writes are started before one is awaited, so notices pile up while runs are still
    // waiting.
    for (int i = 0; i < 30; ++i) writes.push_back(database->pendingActionsDao().insertAction(action("m")));
    for (auto &write : writes) test::waitFor(std::move(write));
    settle(*database);

    EXPECT_EQ(seen.back(), 30);
    // Rows are only added here, so the counts can only grow; a smaller value after a larger one
    // would mean a late result was delivered.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "an older result never follows a newer one";
    // One run at the start plus one per write would be 31.
    EXPECT_LT(runs->load(), 31) << "runs overtaken before they started are skipped";
}

TEST_F(LiveQueryTest, AFailedRunIsReportedAndTheQueryStaysLive) {
    auto fail = std::make_shared<std::atomic<bool>>(false);
    LiveQuery<qint64> query(*database, QSet<QString>{QStringLiteral("pending_actions")}, [fail](SqlConnection &c) -> qint64 {
        // The exception's text is what reaches the error callback, unchanged.
        if (fail->load()) throw DatabaseException(QStringLiteral("disk on fire"));
        return std::get<qint64>(c.queryValue(QStringLiteral("SELECT count(*) FROM pending_actions")));
    });
    listen(query);
    settle(*database);
    ASSERT_EQ(seen.size(), 1u);

    // Set after the first result, so the query fails on a run caused by a write, not on its first
    // one.
    fail->store(true);
    test::waitFor(database->pendingActionsDao().insertAction(action("m1")));
    settle(*database);
    EXPECT_EQ(errors, QStringList{QStringLiteral("disk on fire")});

    fail->store(false);
    test::waitFor(database->pendingActionsDao().insertAction(action("m2")));
    settle(*database);
    // The count is 2 because the write of m1 succeeded; only the run that followed it failed.
    EXPECT_EQ(seen.back(), 2);
}

TEST_F(LiveQueryTest, WritesThroughAnotherDatabaseObjectWakeNothingButAreSeenByTheNextRun) {
    auto query = countQuery(*database);
    listen(*query);
    settle(*database);
    ASSERT_EQ(seen.size(), 1u);

    auto other = makeDatabase();
    test::waitFor(other->pendingActionsDao().insertAction(action("m1")));
    settle(*other);
    settle(*database);
    // Change notices stay within one database object, even though both use the same file.
    EXPECT_EQ(seen.size(), 1u);

    test::waitFor(database->pendingActionsDao().insertAction(action("m2")));
    settle(*database);
    // The write of m2 causes the run, and that run reads the file, so it counts m1 as well.
    EXPECT_EQ(seen.back(), 2);
}

TEST_F(LiveQueryTest, TwoDatabaseObjectsWritingTheSameFileAtOnceNeverFail) {
    auto other = makeDatabase();
    std::vector<QCoro::Task<qint64>> writes;
    // The writes of both objects are started in turn and none is awaited yet, so the two
    // connections compete for the file's write lock.
    for (int i = 0; i < 40; ++i) {
        writes.push_back(database->pendingActionsDao().insertAction(action("a")));
        writes.push_back(other->pendingActionsDao().insertAction(action("b")));
    }
    for (auto &write : writes) EXPECT_NO_THROW(test::waitFor(std::move(write)));
    // 2 × 40 rows: no write may be dropped while waiting for the lock.
    EXPECT_EQ(test::waitFor(database->pendingActionsDao().getAllPendingActions()).size(), 80);
}

} // namespace
} // namespace velorin
