/*
 * Checks the two local queues, pending actions and media outbox tasks, through their DAOs on a
 * database opened for each test. The DAO calls are waited for one by one, so ids are predictable.
 * The action tests insert through queue() and compare ids, which show both what survives and in
 * what order it is read. The outbox tests start from task() and follow a task through its
 * statuses, a refused duplicate and a refused incomplete record.
 */
#include "support/database_fixture.h"

#include "data/local/daos/media_outbox_dao.h"
#include "data/local/daos/pending_actions_dao.h"
#include "data/local/database_exception.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

class QueueDaoTest : public test::DatabaseTest {
protected:
    void SetUp() override {
        test::DatabaseTest::SetUp();
        database = makeDatabase();
    }

    PendingActionsDao &actions() { return database->pendingActionsDao(); }
    MediaOutboxDao &outbox() { return database->mediaOutboxDao(); }

    // Returns the id the database gave the new row. Tests rely on ids running 1, 2, 3 in call
    // order, whatever createdAt says.
    qint64 queue(const char *messageId, const char *type, qint64 createdAt) {
        return test::waitFor(actions().insertAction(PendingActionEntryCompanion::insert(
            QString::fromLatin1(messageId), QStringLiteral("420111"), QString::fromLatin1(type), createdAt)));
    }
    QList<qint64> actionIds() {
        QList<qint64> ids;
        for (const auto &action : test::waitFor(actions().getAllPendingActions())) ids.append(action.id);
        return ids;
    }
    static MediaOutboxEntryCompanion task(const char *id) {
        auto record = MediaOutboxEntryCompanion::insert(QString::fromLatin1(id), QStringLiteral("420999"),
                                                        QStringLiteral("420111"), 77);
        // An empty text is set here while videoPaths is left out, so a test can tell an empty
        // value from a null one after reading the row back.
        record.imagePaths = std::optional<QString>(QString());
        record.audioSamples = std::optional<QString>(QStringLiteral("0.5,1.0"));
        return record;
    }
    QStringList pendingTaskIds() {
        QStringList ids;
        for (const auto &entry : test::waitFor(outbox().getAllPendingTasks())) ids.append(entry.id);
        ids.sort();
        return ids;
    }

    std::unique_ptr<AppDatabase> database;
};

TEST_F(QueueDaoTest, ActionIdsAreNeverHandedOutTwice) {
    EXPECT_EQ(queue("m1", "pin", 1), 1);
    EXPECT_EQ(queue("m1", "reaction", 2), 2);
    test::waitFor(actions().deleteAction(1));
    test::waitFor(actions().deleteAction(2));
    test::waitFor(actions().deleteAction(2));
    // The table is empty here, so an id derived from the highest remaining row would start at 1
    // again. Getting 3 means a stale id cannot hit a newer action.
    EXPECT_EQ(queue("m1", "pin", 3), 3);
}

TEST_F(QueueDaoTest, ActionsComeOldestFirstWhateverTheirIds) {
    queue("m1", "pin", 1000);
    queue("m2", "pin", 500);
    queue("m3", "pin", 750);
    // By createdAt, 500 is id 2, 750 is id 3 and 1000 is id 1.
    EXPECT_EQ(actionIds(), (QList<qint64>{2, 3, 1}));
}

TEST_F(QueueDaoTest, DeletingByMessageAndKindLeavesTheOthers) {
    queue("m1", "pin", 1);
    queue("m1", "reaction", 2);
    queue("m2", "pin", 3);
    queue("m1", "pin", 4);
    test::waitFor(actions().deleteActionsForMessage(QStringLiteral("m1"), QStringLiteral("pin")));
    // Only ids 1 and 4 match on both values; id 2 differs in kind and id 3 in message.
    EXPECT_EQ(actionIds(), (QList<qint64>{2, 3}));
}

TEST_F(QueueDaoTest, ARewriteSeesOnlyItsMessageAndKindOldestFirstAndDropsAndAddsInOneGo) {
    queue("m1", "vote", 5);
    queue("m1", "reaction", 1);
    queue("m2", "vote", 2);
    queue("m1", "vote", 3);
    auto record = PendingActionEntryCompanion::insert(QStringLiteral("m1"), QStringLiteral("420111"),
                                                      QStringLiteral("vote"), 9, std::optional<QString>());
    QList<qint64> seen;
    const PendingActionsDao::Edit keepNewest = [&seen](const QList<PendingActionEntry> &rows) {
        for (const auto &row : rows) seen.append(row.id);
        // The change lists the ids to remove, and its true asks for the record to be inserted as
        // well. With createdAt 3 and 5 the first row is id 4, the older one.
        return PendingActionsChange{{rows.first().id}, true};
    };
    test::waitFor(actions().rewriteActions(record, keepNewest));
    EXPECT_EQ(seen, (QList<qint64>{4, 1}));
    // The new row gets id 5 and sorts last: createdAt is 1, 2, 5 and 9 for ids 2, 3, 1 and 5.
    EXPECT_EQ(actionIds(), (QList<qint64>{2, 3, 1, 5}));

    // The insert fails on a taken id after the drop: the drop is undone too.
    record.id = qint64(2);
    // Removes ids 1 and 5, the m1 votes. Id 2 is a reaction, which the edit never sees, so that
    // row still holds the id the record wants.
    const PendingActionsDao::Edit dropAll = [](const QList<PendingActionEntry> &rows) {
        PendingActionsChange change{{}, true};
        for (const auto &row : rows) change.removedIds.append(row.id);
        return change;
    };
    EXPECT_THROW(test::waitFor(actions().rewriteActions(record, dropAll)), DatabaseException);
    EXPECT_EQ(actionIds(), (QList<qint64>{2, 3, 1, 5})) << "a failed rewrite changes nothing";
}

TEST_F(QueueDaoTest, ActionDataMayBeNullAndCreatedAtIsRequired) {
    auto record = PendingActionEntryCompanion::insert(QStringLiteral("m1"), QStringLiteral("r"), QStringLiteral("delete"),
                                                      1, std::optional<QString>());
    test::waitFor(actions().insertAction(record));
    EXPECT_FALSE(test::waitFor(actions().getAllPendingActions()).first().actionData);

    record.createdAt = ColumnValue<qint64>();
    try {
        test::waitFor(actions().insertAction(record));
        FAIL();
    } catch (const InvalidDataException &error) {
        EXPECT_EQ(error.problems(), QStringList{QStringLiteral("createdAt: required, but missing")});
    }
    EXPECT_EQ(actionIds().size(), 1);
}

TEST_F(QueueDaoTest, ATaskStaysPendingUntilItFails) {
    test::waitFor(outbox().insertTask(task("t1")));
    test::waitFor(outbox().insertTask(task("t2")));
    const auto tasks = test::waitFor(outbox().getAllPendingTasks());
    ASSERT_EQ(tasks.size(), 2);
    EXPECT_EQ(tasks[0].status, QStringLiteral("pending"));
    EXPECT_EQ(tasks[0].imagePaths, QString()) << "an empty list stays an empty text";
    EXPECT_FALSE(tasks[0].videoPaths);

    EXPECT_EQ(test::waitFor(outbox().updateTaskStatus(QStringLiteral("t1"), QStringLiteral("processing"))), 1);
    // A processing task still counts as pending, so one cut off midway is read again; failed takes
    // a task out.
    EXPECT_EQ(pendingTaskIds(), (QStringList{"t1", "t2"}));
    EXPECT_EQ(test::waitFor(outbox().updateTaskStatus(QStringLiteral("t2"), QStringLiteral("failed"))), 1);
    EXPECT_EQ(pendingTaskIds(), (QStringList{"t1"}));

    auto processing = test::waitFor(outbox().getAllPendingTasks()).first();
    auto expected = tasks[0];
    expected.status = QStringLiteral("processing");
    EXPECT_EQ(processing, expected) << "only the status changes";

    // The result is the number of rows changed, so an unknown id gives 0 and no exception.
    EXPECT_EQ(test::waitFor(outbox().updateTaskStatus(QStringLiteral("nope"), QStringLiteral("failed"))), 0);
    EXPECT_EQ(test::waitFor(outbox().deleteTask(QStringLiteral("nope"))), 0);
    EXPECT_EQ(test::waitFor(outbox().deleteTask(QStringLiteral("t1"))), 1);
}

TEST_F(QueueDaoTest, ADuplicateTaskIdFailsAndKeepsTheFirst) {
    test::waitFor(outbox().insertTask(task("t1")));
    auto again = task("t1");
    again.fileName = std::optional<QString>(QStringLiteral("other.pdf"));
    EXPECT_THROW(test::waitFor(outbox().insertTask(again)), DatabaseException);
    EXPECT_FALSE(test::waitFor(outbox().getAllPendingTasks()).first().fileName);

    auto incomplete = MediaOutboxEntryCompanion();
    incomplete.id = QStringLiteral("t9");
    try {
        test::waitFor(outbox().insertTask(incomplete));
        FAIL();
    } catch (const InvalidDataException &error) {
        // insert() takes four values and only the id is set here, so the three others are reported
        // together, not just the first.
        EXPECT_EQ(error.problems().size(), 3) << error.problems().join('|').toStdString();
    }
}

} // namespace
} // namespace velorin
