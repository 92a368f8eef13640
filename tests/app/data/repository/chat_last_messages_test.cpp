/*
 * Counts the database jobs spent on keeping the newest message of each followed chat. The store
 * under test reads through a counting job runner, while the tests write through the database's own
 * DAO, so the count covers the store's reads alone. Following a list starts one read; later
 * changes of the message table lead to another read and a changed signal naming the affected
 * chats. Looking up a last message afterwards is answered from memory and adds no job.
 */
#include "data/local/app_database.h"
#include "data/local/daos/message_dao.h"
#include "data/local/tables/message_table.h"
#include "data/repository/chat_last_messages.h"
#include "support/database_fixture.h"
#include "support/fakes/failing_job_runner.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

class ChatLastMessagesTest : public test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        database = std::shared_ptr<AppDatabase>(makeDatabase());
        counting = std::make_shared<test::FailingJobRunner>(database);
    }

    void TearDown() override {
        // Lets outstanding database work finish before the base fixture takes its parts down.
        test::settleDatabase(*database);
        DatabaseTest::TearDown();
    }

    // Pads the index to four digits, so room(3) is 420777000003 and all ids have the same length.
    static QString room(int index) { return QStringLiteral("42077700%1").arg(index, 4, 10, QLatin1Char('0')); }

    // Two messages in each of `rooms` chats, written straight to the
    // database (not counted).
    void seed(int rooms) {
        // Older messages get times from 1000 and newest ones from 5000. With 400 chats these reach
        // 1399 and 5399, so the ranges never meet and a message at 9000 is newer than all of them.
        QList<MessageEntryCompanion> records;
        for (int index = 0; index < rooms; ++index) {
            records.append(MessageEntryCompanion::insert(QStringLiteral("a%1").arg(index), room(index), room(index),
                                                         QStringLiteral("older"), 1000 + index));
            records.append(MessageEntryCompanion::insert(QStringLiteral("b%1").arg(index), room(index), room(index),
                                                         QStringLiteral("newest %1").arg(index), 5000 + index));
        }
        test::waitFor(database->messageDao().insertMessages(records));
    }

    QStringList rooms(int count) const {
        QStringList ids;
        for (int index = 0; index < count; ++index) ids.append(room(index));
        return ids;
    }

    // Waits for the next report of `store`.
    static QStringList nextChange(ChatLastMessages &store) {
        // Only a report sent after this connection counts, so call this right after the action
        // that causes it. Later reports are ignored, and a timeout fails the test and gives an
        // empty list.
        std::optional<QStringList> reported;
        const auto connection = QObject::connect(&store, &ChatLastMessages::changed, [&](const QStringList &rooms) {
            if (!reported) reported = rooms;
        });
        EXPECT_TRUE(test::waitUntil([&] { return reported.has_value(); }));
        QObject::disconnect(connection);
        return reported.value_or(QStringList());
    }

    std::shared_ptr<AppDatabase> database;
    std::shared_ptr<test::FailingJobRunner> counting;
};

TEST_F(ChatLastMessagesTest, AWholeListIsReadInOneJobAndAMessageCostsOneJobHoweverLongTheListIs) {
    // Two sizes with the same expected counts show that the cost does not grow with the list.
    for (const int size : {20, 400}) {
        SCOPED_TRACE(size);
        test::settleDatabase(*database);
        // Both rounds share one database and reuse the same message ids, so the second starts from
        // an empty table.
        test::waitFor(database->messageDao().deleteAllMessages());
        seed(size);
        ChatLastMessages store(*counting);
        // Reset just before follow, so that the first read alone is counted.
        counting->jobs = 0;
        store.follow(rooms(size));
        EXPECT_EQ(nextChange(store).size(), size);
        EXPECT_EQ(counting->jobs, 1);
        ASSERT_NE(store.lastMessageOf(room(size - 1)), nullptr);
        EXPECT_EQ(store.lastMessageOf(room(size - 1))->text, QStringLiteral("newest %1").arg(size - 1));

        counting->jobs = 0;
        auto incoming = MessageEntryCompanion::insert(QStringLiteral("c"), room(3), room(3), QStringLiteral("just now"), 9000);
        test::waitFor(database->messageDao().insertMessage(incoming));
        // The report names the one chat that changed, not the whole list; room(4) below keeps its
        // seeded message.
        EXPECT_EQ(nextChange(store), QStringList{room(3)});
        EXPECT_EQ(counting->jobs, 1);
        EXPECT_EQ(store.lastMessageOf(room(3))->text, QStringLiteral("just now"));
        EXPECT_EQ(store.lastMessageOf(room(4))->text, QStringLiteral("newest 4"));
    }
}

TEST_F(ChatLastMessagesTest, AnEmptiedChatHasNoNewestMessageAndUnfollowedChatsAreNotRead) {
    seed(3);
    ChatLastMessages store(*counting);
    store.follow({room(0), room(1)});
    nextChange(store);
    counting->jobs = 0;
    // Removes both messages of the chat, so its entry must go from a message to null and still be
    // reported.
    test::waitFor(database->messageDao().deleteMessagesByChatId(room(1)));
    EXPECT_EQ(nextChange(store), QStringList{room(1)});
    EXPECT_EQ(store.lastMessageOf(room(1)), nullptr);
    EXPECT_NE(store.lastMessageOf(room(0)), nullptr);
    // This chat has messages in the table but is not followed, so the store knows nothing of it.
    EXPECT_EQ(store.lastMessageOf(room(2)), nullptr);
    test::waitFor(database->messageDao().insertMessage(
        MessageEntryCompanion::insert(QStringLiteral("x"), room(2), room(2), QStringLiteral("elsewhere"), 9000)));
    // No report is expected, so there is none to wait for; settling gives an unwanted read time to
    // run. The one job counted is the read after the deletion.
    test::settleDatabase(*database);
    EXPECT_EQ(counting->jobs, 1);
    // Following again reads nothing new.
    store.follow({room(0), room(1)});
    test::settleDatabase(*database);
    EXPECT_EQ(counting->jobs, 1);
}

} // namespace
} // namespace velorin
