#include "support/database_fixture.h"

#include "data/local/daos/contact_dao.h"
#include "data/local/database_exception.h"
#include "data/local/daos/message_dao.h"
#include "data/local/live_query.h"
#include "data/local/sql_connection.h"
#include "data/local/tables/message_table.h"
#include "models/contact.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

class ContactDaoTest : public test::DatabaseTest {
protected:
    void SetUp() override {
        test::DatabaseTest::SetUp();
        database = makeDatabase();
    }

    ContactDao &dao() { return database->contactDao(); }

    ContactEntry stored(const char *phone) {
        auto entry = test::waitFor(dao().getContactByPhone(QString::fromLatin1(phone)));
        if (!entry) throw DatabaseException(QStringLiteral("no contact"));
        return *entry;
    }
    void add(const char *phone, const char *name) {
        test::waitFor(dao().insertContact(ContactEntryCompanion::insert(QString::fromLatin1(phone), QString::fromLatin1(name))));
    }
    static QStringList phones(const QList<ContactEntry> &entries) {
        QStringList out;
        for (const auto &entry : entries) out.append(entry.phone);
        return out;
    }
    // Every change a write announced has reached the listeners once a later statement is back.
    void settle() {
        test::waitFor(dao().getAllContactsOnce());
        QCoreApplication::sendPostedEvents();
    }

    std::unique_ptr<AppDatabase> database;
};

TEST_F(ContactDaoTest, AMinimalInsertTakesTheColumnDefaults) {
    add("420111", "Alice");
    const auto entry = stored("420111");
    EXPECT_EQ(entry.name, QStringLiteral("Alice"));
    EXPECT_EQ(entry.lastMessage, QString());
    EXPECT_EQ(entry.unreadCount, 0);
    EXPECT_FALSE(entry.isArchived || entry.isBlocked || entry.isManualName || entry.isLastMessageMine);
    EXPECT_FALSE(entry.profilePhotoUrl || entry.lastMessageTimestamp || entry.category || entry.mutedUntil ||
                 entry.lastMessageStatus);
}

TEST_F(ContactDaoTest, ARecordWithoutPhoneOrNameIsRefused) {
    ContactEntryCompanion noName;
    noName.phone = QStringLiteral("420111");
    EXPECT_THROW(test::waitFor(dao().insertContact(noName)), InvalidDataException);
    ContactEntryCompanion neither;
    try {
        test::waitFor(dao().insertContact(neither));
        FAIL();
    } catch (const InvalidDataException &error) {
        EXPECT_EQ(error.problems().size(), 2);
    }
    EXPECT_TRUE(test::waitFor(dao().getAllContactsOnce()).isEmpty());
}

TEST_F(ContactDaoTest, InsertContactOnAStoredPhoneUpdatesOnlyThePresentColumns) {
    auto first = ContactEntryCompanion::insert(QStringLiteral("420111"), QStringLiteral("Alice"));
    first.category = std::optional<QString>(QStringLiteral("Work"));
    first.unreadCount = qint64(3);
    test::waitFor(dao().insertContact(first));

    auto second = ContactEntryCompanion::insert(QStringLiteral("420111"), QStringLiteral("Alice B."));
    second.profilePhotoUrl = std::optional<QString>(QStringLiteral("https://x/p.jpg"));
    test::waitFor(dao().insertContact(second));

    const auto entry = stored("420111");
    EXPECT_EQ(entry.name, QStringLiteral("Alice B."));
    EXPECT_EQ(entry.profilePhotoUrl, QStringLiteral("https://x/p.jpg"));
    EXPECT_EQ(entry.category, QStringLiteral("Work"));
    EXPECT_EQ(entry.unreadCount, 3);
}

TEST_F(ContactDaoTest, DateTimesAreStoredInWholeSecondsAndReadBackAsLocalTime) {
    auto record = ContactEntryCompanion::insert(QStringLiteral("420111"), QStringLiteral("Alice"));
    record.lastMessageTimestamp = std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(1'700'000'000'789, Qt::UTC));
    test::waitFor(dao().insertContact(record));
    const auto entry = stored("420111");
    ASSERT_TRUE(entry.lastMessageTimestamp);
    EXPECT_EQ(entry.lastMessageTimestamp->toMSecsSinceEpoch(), 1'700'000'000'000);
    EXPECT_EQ(entry.lastMessageTimestamp->timeSpec(), Qt::LocalTime);

    test::waitFor(dao().setMutedUntil(QStringLiteral("420111"), Contact::indefiniteMuteSentinel()));
    EXPECT_EQ(stored("420111").mutedUntil, Contact::indefiniteMuteSentinel());
}

// The chat list comes newest first. The chat's own time keeps whole seconds,
// so chats whose last messages share a second go by their newest stored
// message to the millisecond, then by number; never by when a row was written.
TEST_F(ContactDaoTest, ChatsComeNewestFirstToTheMillisecondThenByNumber) {
    constexpr qint64 kSecond = 1'700'000'000'000;
    const struct {
        const char *phone;
        std::optional<qint64> lastMessageMs;
        std::optional<qint64> newestStoredMs;
    } chats[] = {
        // Written first, but the oldest in the shared second.
        {"420111", kSecond + 100, kSecond + 100},
        {"420222", kSecond + 900, kSecond + 900},
        {"420333", kSecond + 500, kSecond + 500},
        // The same second with no message stored: after those that have one, by number.
        {"420555", kSecond + 300, std::nullopt},
        {"420444", kSecond + 300, std::nullopt},
        // A later second wins whatever its milliseconds.
        {"420666", kSecond + 1'000, kSecond + 1'000},
        // An earlier second comes after them, and a chat without a time last.
        {"420777", kSecond - 1, kSecond - 1},
        {"420888", std::nullopt, kSecond + 2'000},
    };
    int id = 0;
    for (const auto &chat : chats) {
        auto record = ContactEntryCompanion::insert(QString::fromLatin1(chat.phone), QStringLiteral("Chat"));
        if (chat.lastMessageMs)
            record.lastMessageTimestamp = std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(*chat.lastMessageMs));
        test::waitFor(dao().insertContact(record));
        if (!chat.newestStoredMs) continue;
        for (const qint64 ms : {*chat.newestStoredMs - 5'000, *chat.newestStoredMs}) {
            auto message = MessageEntryCompanion::insert(QString::number(++id), QString::fromLatin1(chat.phone),
                                                         QString::fromLatin1(chat.phone), QStringLiteral("hi"), ms);
            test::waitFor(database->messageDao().insertMessage(message));
        }
    }
    const QStringList expected = {QStringLiteral("420666"), QStringLiteral("420222"), QStringLiteral("420333"),
                                  QStringLiteral("420111"), QStringLiteral("420444"), QStringLiteral("420555"),
                                  QStringLiteral("420777"), QStringLiteral("420888")};
    QObject receiver;
    QStringList shown;
    auto all = dao().getAllContacts();
    all->listen(&receiver, [&](const QList<ContactEntry> &entries) { shown = phones(entries); });
    settle();
    EXPECT_EQ(shown, expected);
    // The first rows alone, as the first screen reads them, are the head of
    // that order, also where a row shares its second with the next.
    for (int rows = 0; rows <= int(expected.size()) + 1; ++rows) {
        QStringList head;
        for (const auto &entry : test::waitFor(dao().getChatList(rows))) head.append(entry.contact.phone);
        EXPECT_EQ(head, expected.mid(0, rows)) << rows << " rows";
    }
}

// The first screen of a long chat list reads its own rows: the chat list's
// index gives the chats newest first, so neither the time of the last row
// shown nor the rows themselves take a pass over every chat, and the whole
// list is sorted only among chats that share a second.
TEST_F(ContactDaoTest, TheChatListIsReadByItsIndex) {
    for (int index = 0; index < 40; ++index) {
        auto record = ContactEntryCompanion::insert(QStringLiteral("420%1").arg(index, 6, 10, QLatin1Char('0')),
                                                    QStringLiteral("Chat"));
        record.lastMessageTimestamp = std::optional<QDateTime>(QDateTime::fromSecsSinceEpoch(1'700'000'000 + index));
        record.isArchived = index % 10 == 3;
        record.isBlocked = index % 10 == 7;
        test::waitFor(dao().insertContact(record));
    }
    const auto prepared = [&] {
        return test::waitFor(database->run([](SqlConnection &c) { return c.preparedStatements(); }));
    };
    const auto planOf = [&](const QString &sql) {
        return test::waitFor(database->run([sql](SqlConnection &c) {
            QStringList details;
            for (const auto &row : c.query(QStringLiteral("EXPLAIN QUERY PLAN ") + sql))
                details.append(row.text(QStringLiteral("detail")));
            return details;
        }));
    };
    const struct {
        const char *name;
        std::optional<int> limit;
    } reads[] = {{"the first screen", 5}, {"the whole list", std::nullopt}};
    for (const auto &read : reads) {
        const auto before = prepared();
        const auto entries = test::waitFor(dao().getChatList(read.limit));
        EXPECT_EQ(entries.size(), read.limit.value_or(32)) << read.name;
        int contactReads = 0;
        for (const auto &sql : prepared()) {
            if (before.contains(sql)) continue;
            for (const auto &line : planOf(sql)) {
                if (!line.contains(QStringLiteral("TABLE contacts"))) continue;
                ++contactReads;
                EXPECT_TRUE(line.contains(QStringLiteral("USING INDEX idx_contacts_chat_list")))
                    << read.name << ": " << line.toStdString();
            }
        }
        EXPECT_GE(contactReads, 1) << read.name;
    }
}

struct ProfileCase {
    const char *name;
    bool manualName;
    const char *newName;
    std::optional<QString> photo;
    const char *expectedName;
    std::optional<QString> expectedPhoto;
    bool writes;
};

class UpsertProfileInfoTest : public ContactDaoTest, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(UpsertProfileInfoTest, AppliesItsRulesToAStoredRow) {
    const auto &c = GetParam();
    auto record = ContactEntryCompanion::insert(QStringLiteral("420111"), QStringLiteral("Stored"));
    record.isManualName = c.manualName;
    record.profilePhotoUrl = std::optional<QString>(QStringLiteral("old.jpg"));
    test::waitFor(dao().insertContact(record));

    QObject receiver;
    int emissions = 0;
    auto all = dao().getAllContacts();
    all->listen(&receiver, [&](const QList<ContactEntry> &) { ++emissions; });
    settle();
    ASSERT_EQ(emissions, 1);

    test::waitFor(dao().upsertProfileInfo(QStringLiteral("420111"), QString::fromUtf8(c.newName), c.photo));
    settle();
    const auto entry = stored("420111");
    EXPECT_EQ(entry.name, QString::fromUtf8(c.expectedName));
    EXPECT_EQ(entry.profilePhotoUrl, c.expectedPhoto);
    EXPECT_EQ(emissions, c.writes ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpsertProfileInfoTest,
    ::testing::Values(ProfileCase{"NameAndPhoto", false, "Bob", QStringLiteral("new.jpg"), "Bob", QStringLiteral("new.jpg"), true},
                      ProfileCase{"ManualNameKept", true, "Bob", QStringLiteral("new.jpg"), "Stored", QStringLiteral("new.jpg"), true},
                      ProfileCase{"ManualNameNoPhoto", true, "Bob", std::nullopt, "Stored", QStringLiteral("old.jpg"), false},
                      ProfileCase{"EmptyNameKept", false, "", QStringLiteral("new.jpg"), "Stored", QStringLiteral("new.jpg"), true},
                      ProfileCase{"NothingToWrite", false, "", std::nullopt, "Stored", QStringLiteral("old.jpg"), false},
                      ProfileCase{"NoPhotoKeepsStored", false, "Bob", std::nullopt, "Bob", QStringLiteral("old.jpg"), true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ContactDaoTest, UpsertProfileInfoAndEnsureContactExistsCreateMissingRows) {
    test::waitFor(dao().upsertProfileInfo(QStringLiteral("420111"), QString(), std::nullopt));
    auto entry = stored("420111");
    EXPECT_EQ(entry.name, QString());
    EXPECT_FALSE(entry.profilePhotoUrl);

    test::waitFor(dao().ensureContactExists(QStringLiteral("420222")));
    EXPECT_EQ(stored("420222").name, QString());

    add("420333", "Carol");
    test::waitFor(dao().setUnreadCount(QStringLiteral("420333"), 4));
    test::waitFor(dao().ensureContactExists(QStringLiteral("420333")));
    EXPECT_EQ(stored("420333").name, QStringLiteral("Carol"));
    EXPECT_EQ(stored("420333").unreadCount, 4);
}

TEST_F(ContactDaoTest, TouchLastMessageUpdatesThePreviewAndNeverCreatesARow) {
    auto record = ContactEntryCompanion::insert(QStringLiteral("420111"), QStringLiteral("Alice"));
    record.lastMessageStatus = std::optional<MessageStatus>(MessageStatus::read);
    test::waitFor(dao().insertContact(record));
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1'700'000'000);

    test::waitFor(dao().touchLastMessage(QStringLiteral("420111"), QStringLiteral("hi"), when, true, std::nullopt));
    auto entry = stored("420111");
    EXPECT_EQ(entry.lastMessage, QStringLiteral("hi"));
    EXPECT_EQ(entry.lastMessageTimestamp, when);
    EXPECT_TRUE(entry.isLastMessageMine);
    EXPECT_EQ(entry.lastMessageStatus, MessageStatus::read) << "kept without a new status";

    test::waitFor(dao().touchLastMessage(QStringLiteral("420111"), QStringLiteral("yo"), when, false, MessageStatus::failed));
    EXPECT_EQ(stored("420111").lastMessageStatus, MessageStatus::failed);

    test::waitFor(dao().touchLastMessage(QStringLiteral("420999"), QStringLiteral("x"), when, false, std::nullopt));
    test::waitFor(dao().setUnreadCount(QStringLiteral("420999"), 1));
    test::waitFor(dao().setArchived(QStringLiteral("420999"), true));
    EXPECT_FALSE(test::waitFor(dao().getContactByPhone(QStringLiteral("420999"))));
}

TEST_F(ContactDaoTest, SettingsAreWrittenAndClearedPerChat) {
    add("420111", "Alice");
    add("420222", "Bob");
    add("420333", "Carol");
    for (const char *phone : {"420111", "420222"})
        test::waitFor(dao().setCategory(QString::fromLatin1(phone), QStringLiteral("Work")));
    test::waitFor(dao().setCategory(QStringLiteral("420333"), QStringLiteral("Work ")));
    test::waitFor(dao().clearCategoryFromAll(QStringLiteral("Work")));
    EXPECT_FALSE(stored("420111").category);
    EXPECT_FALSE(stored("420222").category);
    EXPECT_EQ(stored("420333").category, QStringLiteral("Work "));

    test::waitFor(dao().setCategory(QStringLiteral("420333"), std::nullopt));
    EXPECT_FALSE(stored("420333").category);
    test::waitFor(dao().setMutedUntil(QStringLiteral("420111"), QDateTime::fromSecsSinceEpoch(5)));
    test::waitFor(dao().setMutedUntil(QStringLiteral("420111"), std::nullopt));
    EXPECT_FALSE(stored("420111").mutedUntil);

    test::waitFor(dao().setUnreadCount(QStringLiteral("420111"), 7));
    test::waitFor(dao().setUnreadCount(QStringLiteral("420222"), 2));
    test::waitFor(dao().resetAllUnreadCounts());
    EXPECT_EQ(stored("420111").unreadCount + stored("420222").unreadCount, 0);

    test::waitFor(dao().deleteByPhone(QStringLiteral("420111")));
    EXPECT_EQ(test::waitFor(dao().getAllContactsOnce()).size(), 2);
    test::waitFor(dao().deleteAll());
    EXPECT_TRUE(test::waitFor(dao().getAllContactsOnce()).isEmpty());
    test::waitFor(dao().resetAllUnreadCounts());
}

TEST_F(ContactDaoTest, TheThreeListsFilterAndOrderTheirChats) {
    auto at = [](qint64 seconds) { return std::optional<QDateTime>(QDateTime::fromSecsSinceEpoch(seconds)); };
    struct Row {
        const char *phone;
        const char *name;
        std::optional<QDateTime> time;
        bool archived;
        bool blocked;
    } rows[] = {
        {"1", "bob", at(100), false, false},    {"2", "Alice", at(300), false, false},
        {"3", "carol", std::nullopt, false, false}, {"4", "Dave", at(200), true, false},
        {"5", "eve", std::nullopt, true, false}, {"6", "Zed", at(50), true, true},
        {"7", "adam", at(400), false, true},
    };
    for (const auto &row : rows) {
        auto record = ContactEntryCompanion::insert(QString::fromLatin1(row.phone), QString::fromLatin1(row.name));
        record.lastMessageTimestamp = row.time;
        record.isArchived = row.archived;
        record.isBlocked = row.blocked;
        test::waitFor(dao().insertContact(record));
    }
    QObject receiver;
    QStringList main, archived, blocked;
    auto mainList = dao().getAllContacts();
    auto archivedList = dao().getArchivedContacts();
    auto blockedList = dao().getBlockedContacts();
    mainList->listen(&receiver, [&](const QList<ContactEntry> &list) { main = phones(list); });
    archivedList->listen(&receiver, [&](const QList<ContactEntry> &list) { archived = phones(list); });
    blockedList->listen(&receiver, [&](const QList<ContactEntry> &list) { blocked = phones(list); });
    settle();
    EXPECT_EQ(main, (QStringList{"2", "1", "3"}));
    EXPECT_EQ(archived, (QStringList{"4", "6", "5"}));
    EXPECT_EQ(blocked, (QStringList{"6", "7"})) << "upper case sorts before lower case";

    test::waitFor(dao().setBlocked(QStringLiteral("7"), false));
    settle();
    EXPECT_EQ(main, (QStringList{"7", "2", "1", "3"}));
    EXPECT_EQ(blocked, (QStringList{"6"}));
}

} // namespace
} // namespace velorin
