#include "support/database_fixture.h"

#include "core/crypto/session_update.h"
#include "data/local/daos/message_dao.h"
#include "data/local/sql_connection.h"
#include "support/wait_for.h"

#include <QFile>
#include <QMap>
#include <gtest/gtest.h>

#include <random>

namespace velorin {
namespace {

using Counts = QMap<QString, qint64>;

// The unread messages of each chat, counted row by row.
Counts recount(SqlConnection &connection) {
    Counts counts;
    for (const auto &row : connection.query(
             QStringLiteral("SELECT chat_id, count(*) AS n FROM messages WHERE is_read = 0 GROUP BY chat_id")))
        counts.insert(row.text(QStringLiteral("chat_id")), row.integer(QStringLiteral("n")));
    return counts;
}

// The counts the database keeps; a chat whose count went back to 0 keeps its row.
Counts keptCounts(SqlConnection &connection) {
    Counts counts;
    for (const auto &row : connection.query(QStringLiteral("SELECT chat_id, unread FROM chat_unread_counts")))
        if (const auto n = row.integer(QStringLiteral("unread")); n != 0)
            counts.insert(row.text(QStringLiteral("chat_id")), n);
    return counts;
}

QString describe(const Counts &counts) {
    QStringList parts;
    for (auto it = counts.begin(); it != counts.end(); ++it) parts.append(it.key() + QLatin1Char('=') + QString::number(*it));
    return parts.join(QLatin1Char(' '));
}

class ChatUnreadCountsTest : public test::DatabaseTest {
protected:
    void SetUp() override {
        test::DatabaseTest::SetUp();
        database = makeDatabase();
    }

    MessageDao &dao() { return database->messageDao(); }

    void reopen() {
        database.reset();
        database = makeDatabase();
    }

    // The kept counts, as the table holds them and as the DAO answers them
    // chat by chat, equal a recount of the rows.
    void expectCountsMatchRows(const char *when) {
        const auto [kept, counted] = test::waitFor(database->run([](SqlConnection &c) {
            return std::pair{keptCounts(c), recount(c)};
        }));
        EXPECT_EQ(describe(kept).toStdString(), describe(counted).toStdString()) << when;
        for (const auto &chat : chats)
            EXPECT_EQ(test::waitFor(dao().getUnreadCountOnce(chat)), counted.value(chat)) << when << ", chat " << chat.toStdString();
    }

    std::unique_ptr<AppDatabase> database;
    const QStringList chats{QStringLiteral("420111"), QStringLiteral("420222"), QStringLiteral("420333"),
                            QStringLiteral("group_a"), QStringLiteral("group_b")};
};

// Writes, upserts that move messages between chats or flip their flag,
// whole-row updates, opened-message merges, rows replaced, read marks,
// deletion marks and deletions of one chat or of everything, in a random order; in between a
// writer that dies inside its transaction, a reopening, and a file whose
// counts went stale while a trigger was missing.
TEST_F(ChatUnreadCountsTest, ARandomMixOfWritesReadsAndDeletionsKeepsEveryCountEqualToARecount) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    QStringList ids;
    int next = 0;
    const auto record = [&](const QString &id) {
        auto entry = MessageEntryCompanion::insert(id, chats[pick(int(chats.size()))], QStringLiteral("420999"),
                                                   QStringLiteral("text %1").arg(id), next);
        if (pick(3) == 0) entry.isRead = true;
        return entry;
    };
    const auto newId = [&] {
        ids.append(QStringLiteral("m%1").arg(next++));
        return ids.last();
    };
    const auto storedId = [&] { return ids.isEmpty() ? newId() : ids[pick(int(ids.size()))]; };

    for (int step = 0; step < 10'000; ++step) {
        switch (pick(20)) {
        case 0: case 1: case 2: case 3: case 4: case 5:
            test::waitFor(dao().insertMessage(record(newId())));
            break;
        case 6: case 7: {
            QList<MessageEntryCompanion> batch;
            for (int i = 0; i < 5; ++i) batch.append(record(pick(2) ? newId() : storedId()));
            test::waitFor(dao().insertMessages(batch));
            break;
        }
        case 8: case 9:
            // An upsert of a stored id: its chat and flag may both change.
            test::waitFor(dao().insertMessage(record(storedId())));
            break;
        case 10: {
            auto stored = test::waitFor(dao().getMessageById(storedId()));
            if (!stored) break;
            stored->isRead = pick(2) == 0;
            stored->chatId = chats[pick(int(chats.size()))];
            test::waitFor(dao().updateMessage(*stored));
            break;
        }
        case 11: {
            QStringList merged{storedId(), newId()};
            MessageDao::Merge merge = [records = QList{record(merged[0]), record(merged[1])}](
                                          qsizetype index, const std::optional<MessageEntry> &) {
                return std::optional(records[index]);
            };
            test::waitFor(dao().mergeOpenedMessages(merged, merge, SessionUpdate{}));
            break;
        }
        case 12: case 13: case 14:
            test::waitFor(dao().markMessagesAsRead(chats[pick(int(chats.size()))]));
            break;
        case 15: case 16:
            test::waitFor(dao().markAsDeleted(storedId()));
            break;
        case 17: case 18:
            test::waitFor(dao().deleteMessagesByChatId(chats[pick(int(chats.size()))]));
            break;
        case 19: {
            if (pick(50) == 0) {
                test::waitFor(dao().deleteAllMessages());
                break;
            }
            // A statement that replaces a stored row deletes it first.
            const SqlValues values{storedId(), chats[pick(int(chats.size()))], qint64(pick(2))};
            test::waitFor(database->run([values](SqlConnection &c) {
                return c.execute(QStringLiteral("INSERT OR REPLACE INTO messages (id, chat_id, sender, text, timestamp, "
                                                "is_read) VALUES (?, ?, 's', 't', 0, ?)"),
                                 values);
            }));
            break;
        }
        }
        if (step == 3'333) {
            // A writer dies with its transaction open: neither its messages
            // nor its counts may stay.
            test::settleDatabase(*database);
            {
                auto dying = test::openDirect(databasePath());
                dying->executeScript(QStringLiteral(
                    "BEGIN IMMEDIATE;"
                    "INSERT INTO messages (id, chat_id, sender, text, timestamp) VALUES ('lost', '420111', 's', 't', 1);"
                    "UPDATE messages SET is_read = 1 - is_read;"
                    "DELETE FROM messages WHERE chat_id = '420222';"));
            }
            reopen();
            expectCountsMatchRows("after a writer died and the file was reopened");
        }
        if (step == 6'666) {
            // Another program wrote while a trigger was missing: the next
            // opening builds the counts again from the rows.
            test::settleDatabase(*database);
            database.reset();
            test::openDirect(databasePath())
                ->executeScript(QStringLiteral("DROP TRIGGER chat_unread_counts_on_update;"
                                               "UPDATE messages SET is_read = 1 - is_read;"));
            database = makeDatabase();
            expectCountsMatchRows("after a reopening that found a trigger missing");
        }
        if (step % 500 == 499) expectCountsMatchRows("during the mix");
        if (HasFailure()) return;
    }
    reopen();
    expectCountsMatchRows("at the end, reopened");
}

// A file written by an earlier version has no kept counts and still carries
// the chat index that repeats the (chat, time) index; a file may also have
// lost part of them to another program. One opening builds the counts from
// the rows and retires the index, keeping the schema version.
TEST_F(ChatUnreadCountsTest, AFileWithoutTheCountsOrWithPartOfThemGetsThemBuiltFromItsRows) {
    const struct {
        const char *what;
        // Done before the rows below are written, and after.
        const char *damageBefore;
        const char *damageAfter;
    } files[] = {
        {"an earlier version's file",
         "DROP TRIGGER chat_unread_counts_on_insert; DROP TRIGGER chat_unread_counts_on_update;"
         "DROP TRIGGER chat_unread_counts_on_delete; DROP TABLE chat_unread_counts;"
         "CREATE INDEX idx_messages_chat_id ON messages (chat_id);",
         ""},
        {"a file without the insert trigger", "DROP TRIGGER chat_unread_counts_on_insert;", ""},
        {"a file without the delete trigger", "DROP TRIGGER chat_unread_counts_on_delete;", ""},
        {"a file whose table went missing", "", "DROP TABLE chat_unread_counts;"},
    };
    database.reset();
    for (const auto &file : files) {
        SCOPED_TRACE(file.what);
        for (const auto *suffix : {"", "-wal", "-shm"}) QFile::remove(databasePath() + QLatin1String(suffix));
        database = makeDatabase();
        test::waitFor(dao().insertMessage(MessageEntryCompanion::insert(
            QStringLiteral("before"), QStringLiteral("420333"), QStringLiteral("s"), QStringLiteral("t"), 0)));
        database.reset();
        test::openDirect(databasePath())
            ->executeScript(QString::fromLatin1(file.damageBefore) +
                            QStringLiteral("INSERT INTO messages (id, chat_id, sender, text, timestamp, is_read) VALUES "
                                           "('a1', '420111', 's', 't', 1, 0), ('a2', '420111', 's', 't', 2, 0),"
                                           "('a3', '420111', 's', 't', 3, 1), ('b1', '420222', 's', 't', 4, 1),"
                                           "('g1', 'group_a', 's', 't', 5, 0);"
                                           "DELETE FROM messages WHERE id = 'before';") +
                            QString::fromLatin1(file.damageAfter));
        database = makeDatabase();
        EXPECT_EQ(test::waitFor(dao().getUnreadCountOnce(QStringLiteral("420111"))), 2);
        EXPECT_EQ(test::waitFor(dao().getUnreadCountOnce(QStringLiteral("group_a"))), 1);
        EXPECT_EQ(test::waitFor(dao().getUnreadCountOnce(QStringLiteral("420222"))), 0);
        EXPECT_EQ(test::waitFor(dao().getUnreadCountOnce(QStringLiteral("420333"))), 0);
        const auto [version, retired] = test::waitFor(database->run([](SqlConnection &c) {
            return std::pair{c.userVersion(),
                             c.queryValue(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = ?"),
                                          {QStringLiteral("idx_messages_chat_id")})};
        }));
        EXPECT_EQ(version, 23);
        EXPECT_EQ(retired, SqlValue(qint64(0)));
        // The triggers are back: later writes move the counts.
        test::waitFor(dao().markMessagesAsRead(QStringLiteral("420111")));
        EXPECT_EQ(test::waitFor(dao().getUnreadCountOnce(QStringLiteral("420111"))), 0);
        test::waitFor(dao().deleteMessagesByChatId(QStringLiteral("group_a")));
        EXPECT_EQ(test::waitFor(dao().getUnreadCountOnce(QStringLiteral("group_a"))), 0);
        expectCountsMatchRows(file.what);
        database.reset();
    }
}

} // namespace
} // namespace velorin
