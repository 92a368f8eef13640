/*
 * Runs a fixed series of writes against a test database and checks after each that the chat list
 * model shows what a fresh read of the whole list shows. A write goes in through the repository,
 * the live list reports a change, and the listener hands it to the model as a whole list or as the
 * chats placed and removed. The writes share one database and one model, so each starts from what
 * the earlier ones left.
 */
#include "data/local/app_database.h"
#include "data/local/daos/contact_dao.h"
#include "data/repository/contact_mapper.h"
#include "data/repository/default_contact_repository.h"
#include "data/repository/live_chat_list.h"
#include "support/database_fixture.h"
#include "support/wait_for.h"
#include "ui/main/chat_list/contact_list_model.h"
#include "support/shared_contacts.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include <functional>

namespace velorin {
namespace {

constexpr qint64 kStart = 1'760'000'000;

// The index is padded to three digits, so 2 ends in 002; 900 and 901 stay clear of the 30 chats
// SetUp stores.
QString chat(int index) { return QStringLiteral("4208000%1").arg(index, 3, 10, QLatin1Char('0')); }
QDateTime second(qint64 offset) { return QDateTime::fromSecsSinceEpoch(kStart + offset); }

// One write to the store, as the program makes it.
struct Write {
    const char *what;
    std::function<QCoro::Task<void>(DefaultContactRepository &)> make;
};

// Order matters: chat 13 can come back because it was archived just before, chat 2 is already on
// top when its second message comes, and the reset finds the count of 4 given to chat 10. Times
// 1000 to 1003 rise, so each of those messages is the newest so far. Offset 3 for chat 25 equals
// the time of chat 3, so that step also covers a tie.
const Write kWrites[] = {
    {"a new chat comes in at the top",
     [](DefaultContactRepository &chats) {
         Contact contact;
         contact.phone = chat(900);
         contact.name = QStringLiteral("Newcomer");
         contact.lastMessageTime = second(1000);
         return chats.upsertContact(contact);
     }},
    {"a message moves a chat from far down to the top",
     [](DefaultContactRepository &chats) { return chats.recordLastMessage(chat(2), QStringLiteral("hi"), second(1001)); }},
    {"a message to the top chat keeps it there",
     [](DefaultContactRepository &chats) { return chats.recordLastMessage(chat(2), QStringLiteral("again"), second(1002)); }},
    {"an unread count changes in place",
     [](DefaultContactRepository &chats) { return chats.setUnreadCount(chat(10), 4); }},
    {"a chat is muted in place",
     [](DefaultContactRepository &chats) { return chats.setMutedUntil(chat(11), Contact::indefiniteMuteSentinel()); }},
    {"a name changes in place",
     [](DefaultContactRepository &chats) { return chats.upsertProfileInfo(chat(12), QStringLiteral("Renamed"), std::nullopt); }},
    {"an archived chat leaves",
     [](DefaultContactRepository &chats) { return chats.setArchived(chat(13), true); }},
    {"an archived chat comes back to its place",
     [](DefaultContactRepository &chats) { return chats.setArchived(chat(13), false); }},
    {"a blocked chat leaves", [](DefaultContactRepository &chats) { return chats.setBlocked(chat(14), true); }},
    {"a deleted chat leaves", [](DefaultContactRepository &chats) { return chats.deleteContact(chat(15)); }},
    {"a chat without messages joins at the bottom",
     [](DefaultContactRepository &chats) { return chats.ensureContactExists(chat(901)); }},
    {"an older message moves a chat down",
     [](DefaultContactRepository &chats) { return chats.recordLastMessage(chat(25), QStringLiteral("late"), second(3)); }},
    {"every unread count is reset at once",
     [](DefaultContactRepository &chats) { return chats.resetAllUnreadCounts(); }},
    {"a chat moves after a change of every row",
     [](DefaultContactRepository &chats) { return chats.recordLastMessage(chat(5), QStringLiteral("last"), second(1003)); }},
};

class ChatListFollowsStoreTest : public test::DatabaseTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        database = std::shared_ptr<AppDatabase>(makeDatabase());
        repository = std::make_unique<DefaultContactRepository>(database->contactDao());
        // The chats are stored before anything listens, so these 30 inserts are not counted as
        // changes. Chat 29 has the newest message, chat 0 the oldest.
        for (int index = 0; index < 30; ++index) {
            Contact contact;
            contact.phone = chat(index);
            contact.name = QStringLiteral("Chat %1").arg(index);
            contact.lastMessageTime = second(index);
            test::waitFor(repository->upsertContact(contact));
        }
        list = repository->followChatList(*database);
    }

    void TearDown() override {
        test::settleDatabase(*database);
        DatabaseTest::TearDown();
    }

    // What a fresh read of the whole list shows.
    QList<Contact> reloaded() {
        // Reads through the DAO and not through `list`, so a mistake in what the live list keeps
        // cannot appear on both sides of a comparison.
        QList<Contact> contacts;
        for (const auto &entry : test::waitFor(database->contactDao().getChatList()))
            contacts.append(contactFromEntry(entry.contact));
        return contacts;
    }

    std::shared_ptr<AppDatabase> database;
    std::unique_ptr<DefaultContactRepository> repository;
    std::unique_ptr<LiveChatList> list;
};

TEST_P(ChatListFollowsStoreTest, TheRowsShowWhatAWholeReadShowsAfterEachWrite) {
    const bool animated = GetParam();
    ContactListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    qint64 now = 0;
    int changes = 0;
    // Declared after the values the listener captures by reference, so it is destroyed before
    // them; `list` belongs to the fixture and outlives the test body.
    QObject context;
    list->listenChanges(&context, [&](const ChatListChange &change) {
        ++changes;
        if (change.whole) {
            // The count is already raised here, so it is 1 for the first change: the initial fill
            // is not animated even in the animated run.
            model.setContacts(*list->value(), animated && changes > 1, now);
            return;
        }
        model.applyChange(
            change.placed, change.removed, [&](const QString &phone) { return list->placeOf(phone); }, animated,
            now);
    });
    ASSERT_TRUE(test::waitUntil([&] { return changes > 0; }));
    ASSERT_EQ(test::valuesOf(model.contacts()), reloaded());

    for (const auto &write : kWrites) {
        SCOPED_TRACE(write.what);
        // Taken before the write starts, since the change may be reported while the write is still
        // being waited for.
        const int before = changes;
        test::waitFor(write.make(*repository));
        ASSERT_TRUE(test::waitUntil([&] { return changes > before; }));
        EXPECT_EQ(test::valuesOf(model.contacts()), reloaded());
        EXPECT_EQ(test::valuesOf(*list->value()), reloaded());
        // Rows that left are gone once their animation is over.
        now += ContactListModel::kRowAnimationMs;
        model.advance(now);
        // rowCount() includes rows still leaving and contacts() does not, so they agree only once
        // those rows are dropped.
        EXPECT_EQ(model.rowCount(), model.contacts().size());
    }
}

INSTANTIATE_TEST_SUITE_P(AtOnceAndAnimated, ChatListFollowsStoreTest, ::testing::Bool());

} // namespace
} // namespace velorin
