/*
 * Follows a live chat list over a real database file and checks it against a fresh read of the
 * table. A test seeds the chats, starts listening, waits for the first list, then writes and waits
 * for the change that the write brings. The DAOs and the list share one job runner, which counts
 * jobs and can be told to fail; writes made through the store itself go round it. Seeding comes
 * before listening, and the recorded changes are cleared after the first list, so that what
 * remains belongs to the write under test.
 */
#include "data/repository/live_chat_list.h"

#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "data/local/app_database.h"
#include "data/local/daos/contact_dao.h"
#include "data/local/daos/message_dao.h"
#include "data/local/sql_connection.h"
#include "data/local/sql_statements.h"
#include "data/local/tables/contact_table.h"
#include "data/local/tables/message_table.h"
#include "data/repository/contact_mapper.h"
#include "support/database_fixture.h"
#include "support/fakes/failing_job_runner.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

// In seconds. Chat i has kStart + i as its last-message time, and its message has the same moment
// in milliseconds, so a higher index means a newer chat.
constexpr qint64 kStart = 1'760'000'000;

// Pads the index to five digits, so chat(7) is 420700000007. The fixed width makes the order of
// the ids follow the order of the indexes up to 99999.
QString chat(int index) { return QStringLiteral("4207000%1").arg(index, 5, 10, QLatin1Char('0')); }

// The list as a fresh read of the whole table shows it.
QStringList reloadedOrder(AppDatabase &database) {
    QStringList phones;
    for (const auto &entry : test::waitFor(database.contactDao().getChatList())) phones.append(entry.contact.phone);
    return phones;
}

// Keeps the order of the list, so comparing two results checks the order as well as the contents.
QStringList phonesOf(const QList<SharedContact> &contacts) {
    QStringList phones;
    for (const auto &contact : contacts) phones.append(contact->phone);
    return phones;
}

class LiveChatListTest : public test::DatabaseTest {
protected:
    // `chats` chats, the first the oldest, each with one message; written in
    // one job straight to the database.
    static void seed(AppDatabase &database, int chats) {
        auto job = [chats](SqlConnection &connection) {
            // One transaction holds all the rows; without it the 40,000 inserts of the largest
            // seed would each commit separately.
            connection.transaction([&] {
                for (int index = 0; index < chats; ++index) {
                    auto contact = ContactEntryCompanion::insert(chat(index), QStringLiteral("Chat %1").arg(index));
                    contact.lastMessageTimestamp = std::optional<QDateTime>(QDateTime::fromSecsSinceEpoch(kStart + index));
                    insertRow(connection, QString::fromLatin1(ContactsTable::kName), contact.toColumns());
                    const auto message = MessageEntryCompanion::insert(QStringLiteral("m%1").arg(index), chat(index),
                                                                       chat(index), QStringLiteral("hello"),
                                                                       (kStart + index) * 1000);
                    insertRow(connection, QString::fromLatin1(MessagesTable::kName), message.toColumns());
                }
            });
        };
        test::waitFor(database.run(std::move(job)));
    }

    // The order of the members matters when this is destroyed, as the last goes first: the context
    // of the listeners, then what they write to, then the list, and only after it the DAOs and the
    // runner it was built on.
    struct Following {
        std::shared_ptr<test::FailingJobRunner> counting;
        std::unique_ptr<ContactDao> contacts;
        std::unique_ptr<MessageDao> messages;
        std::unique_ptr<LiveChatList> list;
        QList<ChatListChange> changes;
        QStringList errors;
        QObject context;
    };

    std::unique_ptr<Following> follow(std::shared_ptr<AppDatabase> database) {
        auto following = std::make_unique<Following>();
        // The runner stands between the database and everything built below, so reads by the list
        // and writes through these DAOs both count as jobs.
        following->counting = std::make_shared<test::FailingJobRunner>(database);
        following->contacts = std::make_unique<ContactDao>(*following->counting);
        following->messages = std::make_unique<MessageDao>(*following->counting, Clock::system());
        following->list = std::make_unique<LiveChatList>(*following->counting, *following->contacts);
        // The callbacks keep this pointer after the function returns. It stays valid because
        // handing over the unique_ptr does not move the object it owns.
        auto *raw = following.get();
        following->list->listenChanges(
            &following->context, [raw](const ChatListChange &change) { raw->changes.append(change); },
            [raw](const QString &error) { raw->errors.append(error); });
        // The first read of 20,000 chats takes seconds in the sanitizer build
        // on a loaded machine.
        EXPECT_TRUE(test::waitUntil([raw] { return !raw->changes.isEmpty(); }, test::kWaitForLimit));
        return following;
    }

    // An incoming message as the repository writes it: the message, then the
    // chat's last-message columns.
    static void receive(Following &following, const QString &phone, qint64 seconds) {
        // The one number gives the message id, its time in milliseconds and the chat's time in
        // seconds, so a second call on the same database needs another value. Each of the two
        // writes is awaited, which makes two jobs.
        const auto message = MessageEntryCompanion::insert(QStringLiteral("in-%1").arg(seconds), phone, phone,
                                                           QStringLiteral("new"), seconds * 1000);
        test::waitFor(following.messages->insertMessage(message));
        test::waitFor(following.contacts->touchLastMessage(phone, QStringLiteral("new"),
                                                           QDateTime::fromSecsSinceEpoch(seconds), false, std::nullopt));
    }

    void TearDown() override {
        // The databases are settled while this fixture still holds them, before the base class
        // does its own clean-up.
        for (const auto &database : m_databases) test::settleDatabase(*database);
        DatabaseTest::TearDown();
    }

    std::shared_ptr<AppDatabase> database(const QString &name) {
        // The fixture keeps a share of its own, so the database outlives the local variables of
        // the test and is still there for TearDown.
        m_databases.append(std::shared_ptr<AppDatabase>(makeDatabase(tempPath(name))));
        return m_databases.last();
    }

private:
    QList<std::shared_ptr<AppDatabase>> m_databases;
};

TEST_F(LiveChatListTest, OneIncomingMessageCostsTheSameJobsAtTwentyAndTwentyThousandChats) {
    QList<int> jobs;
    for (const int chats : {20, 20000}) {
        auto store = database(QStringLiteral("chats_%1.sqlite").arg(chats));
        seed(*store, chats);
        auto following = follow(store);
        ASSERT_EQ(following->list->value()->size(), chats);
        following->changes.clear();
        // Reset only after the first list has come, so that the count holds what the message costs
        // and not the initial read, which grows with the number of chats.
        following->counting->jobs = 0;

        // The oldest chat, at the bottom, gets a message and goes to the top.
        receive(*following, chat(0), kStart + chats + 10);
        ASSERT_TRUE(test::waitUntil([&] { return !following->changes.isEmpty(); }));
        test::settleDatabase(*store, 3);

        // However many changes came, each must name this one chat and nothing else; a whole list
        // here would mean that the cost depends on its length.
        for (const auto &change : following->changes) {
            EXPECT_FALSE(change.whole);
            ASSERT_EQ(change.placed.size(), 1);
            EXPECT_EQ(change.placed.first()->phone, chat(0));
            EXPECT_EQ(change.placed.first()->lastMessage, QStringLiteral("new"));
            EXPECT_TRUE(change.removed.isEmpty());
        }
        EXPECT_EQ(following->list->value()->first()->phone, chat(0));
        // The comparison reads through the store and not through the counting runner, so it adds
        // nothing to the jobs taken below.
        EXPECT_EQ(phonesOf(*following->list->value()), reloadedOrder(*store));
        jobs.append(following->counting->jobs);
    }
    // Two writes and one read of the one chat's row.
    EXPECT_EQ(jobs.at(0), 3);
    EXPECT_EQ(jobs.at(1), jobs.at(0));
}

TEST_F(LiveChatListTest, AFailedReadIsReportedAndTheNextWriteReadsTheWholeList) {
    auto store = database(QStringLiteral("failing.sqlite"));
    seed(*store, 5);
    auto following = follow(store);
    following->changes.clear();

    following->counting->failing = true;
    // The write goes straight to the store; the list's read of it fails.
    test::waitFor(store->contactDao().touchLastMessage(chat(1), QStringLiteral("lost"),
                                                       QDateTime::fromSecsSinceEpoch(kStart + 100), false,
                                                       std::nullopt));
    ASSERT_TRUE(test::waitUntil([&] { return !following->errors.isEmpty(); }));
    EXPECT_EQ(following->errors.first(), QStringLiteral("injected failure"));

    following->counting->failing = false;
    // This write is to another chat on purpose. The list missed the change to chat 1, so reading
    // only the row of chat 3 would leave it out of date; the whole read brings in both.
    test::waitFor(store->contactDao().setUnreadCount(chat(3), 2));
    ASSERT_TRUE(test::waitUntil([&] { return !following->changes.isEmpty(); }));
    EXPECT_TRUE(following->changes.last().whole);
    const QList<SharedContact> &rows = *following->list->value();
    EXPECT_EQ(phonesOf(rows), reloadedOrder(*store));
    // Chat 1 got kStart + 100 while the newest seeded chat has kStart + 4, so the missed write
    // shows at the top.
    EXPECT_EQ(rows.first()->lastMessage, QStringLiteral("lost"));
    EXPECT_EQ(following->list->find(chat(3))->unreadCount, 2);
}

TEST_F(LiveChatListTest, ChatsThatShareASecondGoByTheirNewestMessageThenById) {
    auto store = database(QStringLiteral("ties.sqlite"));
    seed(*store, 4);
    auto following = follow(store);
    following->changes.clear();

    // Chats 1 and 2 get messages in one second; 1's is later by a millisecond.
    const qint64 second = kStart + 50;
    const auto early = MessageEntryCompanion::insert(QStringLiteral("e"), chat(2), chat(2), QStringLiteral("x"),
                                                     second * 1000 + 1);
    const auto late = MessageEntryCompanion::insert(QStringLiteral("l"), chat(1), chat(1), QStringLiteral("x"),
                                                    second * 1000 + 2);
    test::waitFor(following->messages->insertMessage(early));
    test::waitFor(following->messages->insertMessage(late));
    // Both chats get the same second, so the chat rows alone cannot order them. Their messages at
    // 1 and 2 milliseconds past it do, and put chat 1 before chat 2.
    for (const auto &phone : {chat(2), chat(1)})
        test::waitFor(following->contacts->touchLastMessage(phone, QStringLiteral("x"),
                                                            QDateTime::fromSecsSinceEpoch(second), false, std::nullopt));
    // Chats 0 and 3 lose their times: they go last, by their newest message.
    for (const auto &phone : {chat(3), chat(0)}) {
        auto cleared = ContactEntryCompanion::insert(phone, QStringLiteral("Chat"));
        // The row exists from the seed, so this writes over it, with the time given as an empty
        // optional. The seeded messages stay, at kStart + 3 and kStart, which puts chat 3 before
        // chat 0.
        cleared.lastMessageTimestamp = std::optional<QDateTime>();
        test::waitFor(following->contacts->insertContact(cleared));
    }
    // Four writes to chat rows, two touches and two inserts, each awaited before the next, bring
    // at least four changes.
    ASSERT_TRUE(test::waitUntil([&] { return following->changes.size() >= 4; }));
    test::settleDatabase(*store, 3);

    EXPECT_EQ(phonesOf(*following->list->value()), (QStringList{chat(1), chat(2), chat(3), chat(0)}));
    EXPECT_EQ(phonesOf(*following->list->value()), reloadedOrder(*store));
}

TEST_F(LiveChatListTest, TheFirstScreenfulComesFirstToTheScreenAndOthersWaitForTheWholeList) {
    constexpr int kScreen = LiveChatList::kFirstScreenRows;
    const struct {
        int chats;
        // The whole lists the screen takes: a list shorter than a screenful
        // is read once.
        QList<int> screenSizes;
    } cases[] = {{kScreen * 3, {kScreen, kScreen * 3}}, {kScreen - 1, {kScreen - 1}}, {0, {0}}};
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.chats);
        auto store = database(QStringLiteral("screen_%1.sqlite").arg(entry.chats));
        seed(*store, entry.chats);
        ContactDao dao(*store);
        LiveChatList list(*store, dao);
        QObject context;
        QList<int> screen;
        QList<bool> screenComplete;
        QList<int> others;
        list.listenChanges(
            &context,
            [&](const ChatListChange &change) {
                ASSERT_TRUE(change.whole);
                screen.append(int(list.value()->size()));
                screenComplete.append(list.isComplete());
                // The first screenful is the head of the whole list.
                EXPECT_EQ(phonesOf(*list.value()), reloadedOrder(*store).mid(0, list.value()->size()));
            },
            {}, LiveChatList::FirstScreen::take);
        // Without FirstScreen::take a listener hears nothing of the first screenful, so its first
        // and only call finds the list complete. Waiting for this one therefore also waits for the
        // last list of the other.
        list.listenChanges(&context, [&](const ChatListChange &change) {
            EXPECT_TRUE(change.whole);
            EXPECT_TRUE(list.isComplete());
            others.append(int(list.value()->size()));
        });
        ASSERT_TRUE(test::waitUntil([&] { return !others.isEmpty(); }));
        test::settleDatabase(*store, 3);

        EXPECT_EQ(screen, entry.screenSizes);
        EXPECT_EQ(screenComplete.last(), true);
        EXPECT_EQ(others, QList<int>{entry.chats});
        EXPECT_EQ(phonesOf(*list.value()), reloadedOrder(*store));
    }
}

TEST_F(LiveChatListTest, AWriteWhileTheRestIsReadIsOnTheWholeList) {
    // Two screenfuls leave a second part to be read, and chat 0, the oldest, lies at its very end.
    constexpr int kChats = LiveChatList::kFirstScreenRows * 2;
    auto store = database(QStringLiteral("write_between.sqlite"));
    seed(*store, kChats);
    // Built by hand because follow() listens without FirstScreen::take, and the write here has to
    // start from within the first callback.
    auto following = std::make_unique<Following>();
    following->counting = std::make_shared<test::FailingJobRunner>(store);
    following->contacts = std::make_unique<ContactDao>(*following->counting);
    following->messages = std::make_unique<MessageDao>(*following->counting, Clock::system());
    following->list = std::make_unique<LiveChatList>(*following->counting, *following->contacts);
    Following &raw = *following;
    raw.list->listenChanges(
        &raw.context,
        [&](const ChatListChange &change) {
            raw.changes.append(change);
            // The oldest chat, far below the first screenful, moves to the
            // top as soon as the screen has its rows, before the rest is read.
            if (raw.changes.size() == 1) {
                auto touch = raw.contacts->touchLastMessage(chat(0), QStringLiteral("new"),
                                                            QDateTime::fromSecsSinceEpoch(kStart + kChats + 10), false,
                                                            std::nullopt);
                // The callback does not wait for the write; it returns at once, so that the write
                // and the reading of the rest overlap.
                detach(std::move(touch), "test");
            }
        },
        {}, LiveChatList::FirstScreen::take);
    // Both conditions are needed, as the rest of the rows and the write can arrive in either
    // order.
    ASSERT_TRUE(test::waitUntil([&] { return raw.list->isComplete() && raw.list->value()->first()->phone == chat(0); }));
    test::settleDatabase(*store, 3);

    // Chat 0 can come both from the write and with the rest of the rows; the exact size shows that
    // it is listed once and that no other chat was lost.
    EXPECT_EQ(raw.list->value()->size(), kChats);
    EXPECT_EQ(raw.list->find(chat(0))->lastMessage, QStringLiteral("new"));
    EXPECT_EQ(phonesOf(*raw.list->value()), reloadedOrder(*store));
}

} // namespace
} // namespace velorin
