#include "support/database_fixture.h"

#include "data/local/sql_connection.h"
#include "support/build_paths.h"

#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>

#include <random>

namespace velorin {
namespace {

class DatabaseCrashTest : public test::DatabaseTest {};

// The ids in the complete lines of `output`; a line cut off by the kill stays behind.
QStringList takeLines(QByteArray &output) {
    QStringList ids;
    qsizetype end;
    while ((end = output.indexOf('\n')) >= 0) {
        ids.append(QString::fromUtf8(output.left(end)));
        output.remove(0, end + 1);
    }
    return ids;
}

TEST_F(DatabaseCrashTest, AWriterKilledAtRandomPointsLeavesAWholeFileWithEveryCommittedRowAndTrueUnreadCounts) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> commitsBeforeKill(1, 40);
    QSet<QString> committed;
    for (int run = 0; run < 20; ++run) {
        QProcess writer;
        writer.start(test::databaseCrashWriterPath(),
                     {databasePath(), QString::number(run), test::kTestKey});
        ASSERT_TRUE(writer.waitForStarted());
        // The writer goes on while its reports are read: the kill lands at
        // some point of a later commit.
        const int killAfter = commitsBeforeKill(random);
        QByteArray output;
        int reported = 0;
        while (reported < killAfter) {
            // A limit for a writer that hangs or died, not a measure of time.
            ASSERT_TRUE(writer.waitForReadyRead(60000))
                << "run " << run << ": " << writer.readAllStandardError().toStdString();
            output += writer.readAllStandardOutput();
            for (const auto &id : takeLines(output)) {
                committed.insert(id);
                ++reported;
            }
        }
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished(60000));
        output += writer.readAllStandardOutput();
        for (const auto &id : takeLines(output)) committed.insert(id);

        auto reopened = test::openDirect(databasePath());
        EXPECT_EQ(reopened->queryValue(QStringLiteral("PRAGMA integrity_check")), SqlValue(QStringLiteral("ok")))
            << "run " << run;
        QSet<QString> stored;
        for (const auto &row : reopened->query(QStringLiteral("SELECT id FROM messages")))
            stored.insert(row.text(QStringLiteral("id")));
        const auto lost = committed - stored;
        EXPECT_TRUE(lost.isEmpty()) << "run " << run << ": " << lost.size() << " committed rows lost, e.g. "
                                    << lost.values().value(0).toStdString();
        // The count kept with each chat changed in the transaction of the
        // write, the read mark or the deletion: it equals a recount.
        const auto disagreeing = reopened->queryValue(QStringLiteral(
            "SELECT count(*) FROM (SELECT chat_id, count(*) AS n FROM messages WHERE is_read = 0 GROUP BY chat_id) AS counted "
            "LEFT JOIN chat_unread_counts AS kept USING (chat_id) WHERE kept.unread IS NOT counted.n"));
        EXPECT_EQ(disagreeing, SqlValue(qint64(0))) << "run " << run;
        EXPECT_EQ(reopened->queryValue(QStringLiteral(
                      "SELECT count(*) FROM chat_unread_counts AS kept WHERE kept.unread != (SELECT count(*) FROM "
                      "messages WHERE chat_id = kept.chat_id AND is_read = 0)")),
                  SqlValue(qint64(0)))
            << "run " << run;
    }
}

} // namespace
} // namespace velorin
