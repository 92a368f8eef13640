/*
 * Tests the contact repository against a real database: calls go through the repository, and
 * results are read back through it, by counting rows in the DAO or by listening to live queries.
 * Whole-row writes, writes with rules of their own and single-column changes are told apart by
 * what they leave untouched. Changes reach watchers by events, so a test must settle before it
 * looks at what a live query delivered. Contact announcements are separate from that: they are
 * signals sent on request, whatever the table holds.
 */
#include "data/repository/default_contact_repository.h"

#include "data/local/daos/contact_dao.h"
#include "data/local/database_exception.h"
#include "data/local/live_query.h"
#include "models/contact.h"
#include "support/database_fixture.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

const QString kAlice = QStringLiteral("420111");
const QString kBob = QStringLiteral("420222");
const QString kGroup = QStringLiteral("group_7f3a");

QDateTime at(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds); }

// Every field away from its default; times in whole seconds, as stored.
Contact fullContact(const QString &phone) {
    Contact contact;
    contact.phone = phone;
    contact.name = QStringLiteral("Alice");
    contact.photoUrl = QStringLiteral("https://x/a.jpg");
    contact.lastMessage = QStringLiteral("see you");
    contact.unreadCount = 3;
    contact.lastMessageTime = at(1'700'000'000);
    contact.category = QStringLiteral("Work");
    contact.isArchived = true;
    contact.mutedUntil = Contact::indefiniteMuteSentinel();
    contact.isBlocked = true;
    contact.isManualName = true;
    contact.lastMessageStatus = MessageStatus::delivered;
    contact.isLastMessageMine = true;
    return contact;
}

class ContactRepositoryTest : public test::DatabaseTest {
protected:
    void SetUp() override {
        test::DatabaseTest::SetUp();
        database = makeDatabase();
        repository = std::make_unique<DefaultContactRepository>(database->contactDao());
    }

    std::optional<Contact> get(const QString &id) { return test::waitFor(repository->getContact(id)); }
    // Throws instead of opening an empty optional, so a missing row fails the test with its id.
    // Tests that expect no row use get.
    Contact stored(const QString &id) {
        auto contact = get(id);
        if (!contact) throw DatabaseException(QStringLiteral("no contact ") + id);
        return *contact;
    }
    void add(const QString &phone, const QString &name = QStringLiteral("Someone")) {
        Contact contact;
        contact.phone = phone;
        contact.name = name;
        test::waitFor(repository->upsertContact(contact));
    }
    int rowCount() { return int(test::waitFor(database->contactDao().getAllContactsOnce()).size()); }
    // The change a write announced has reached the watchers once a later statement is back.
    void settle() {
        // The result is dropped; the query serves as a barrier behind the writes before it.
        rowCount();
        // Delivers the events already posted, which carry the new results to the listeners without
        // a running event loop.
        QCoreApplication::sendPostedEvents();
    }

    // Declared before the repository, which is built on its DAO, so that it is destroyed after it.
    std::unique_ptr<AppDatabase> database;
    std::unique_ptr<DefaultContactRepository> repository;
};

TEST_F(ContactRepositoryTest, AContactComesBackWithEveryField) {
    const auto contact = fullContact(kAlice);
    test::waitFor(repository->upsertContact(contact));
    EXPECT_EQ(stored(kAlice), contact);
    EXPECT_FALSE(get(kBob)) << "an unknown id";
    EXPECT_FALSE(get(QStringLiteral("+420 111"))) << "ids are looked up exactly as given";
}

// An upsert is not a merge: a caller who wants to change one field must load the contact first or
// use a narrower method, or the other columns go back to their defaults.
TEST_F(ContactRepositoryTest, UpsertContactReplacesEveryColumnAndClearsWhatIsMissing) {
    test::waitFor(repository->upsertContact(fullContact(kAlice)));
    Contact plain;
    plain.phone = kAlice;
    plain.name = QStringLiteral("Alice B.");
    test::waitFor(repository->upsertContact(plain));
    EXPECT_EQ(stored(kAlice), plain) << "photo, time, category, mute and status cleared, flags and counts reset";
    EXPECT_EQ(rowCount(), 1);
}

// The prefix must be exactly "group_", in lower case: the bare prefix counts as a group, while
// "group" and "Group_abc" do not.
TEST_F(ContactRepositoryTest, TheGroupFlagFollowsTheIdAlone) {
    struct Case {
        QString id;
        bool isGroup;
    };
    const Case cases[] = {{kGroup, true},
                          {QStringLiteral("group_"), true},
                          {QStringLiteral("group"), false},
                          {QStringLiteral("groupabc"), false},
                          {QStringLiteral("Group_abc"), false},
                          {kAlice, false}};
    for (const auto &c : cases) {
        Contact contact;
        contact.phone = c.id;
        contact.name = QStringLiteral("n");
        // Each contact claims the opposite of what is expected, so a stored flag copied from the
        // field would fail every case.
        contact.isGroup = !c.isGroup;
        test::waitFor(repository->upsertContact(contact));
        EXPECT_EQ(stored(c.id).isGroup, c.isGroup) << c.id.toStdString();
    }
}

// One call of upsertProfileInfo: the row before it, the name and photo offered, and the name and
// photo expected afterwards.
struct ProfileCase {
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char *label;
    bool rowExists;
    // Has no effect when rowExists is false, as no row is prepared then.
    bool manualName;
    QString name;
    // No value means that no photo is offered, which keeps the stored one instead of clearing it.
    std::optional<QString> photo;
    QString expectedName;
    std::optional<QString> expectedPhoto;
};

class UpsertProfileInfoTest : public ContactRepositoryTest, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(UpsertProfileInfoTest, WritesOnlyWhatTheRulesAllow) {
    const auto &c = GetParam();
    if (c.rowExists) {
        // Starting from a full contact gives the last message and unread count values that a
        // careless whole-row write would lose.
        auto contact = fullContact(kAlice);
        contact.name = QStringLiteral("Stored");
        contact.photoUrl = QStringLiteral("old.jpg");
        contact.isManualName = c.manualName;
        test::waitFor(repository->upsertContact(contact));
    }
    test::waitFor(repository->upsertProfileInfo(kAlice, c.name, c.photo));
    const auto contact = stored(kAlice);
    EXPECT_EQ(contact.name, c.expectedName);
    EXPECT_EQ(contact.photoUrl, c.expectedPhoto);
    if (c.rowExists) {
        EXPECT_EQ(contact.lastMessage, QStringLiteral("see you")) << "nothing else changes";
        EXPECT_EQ(contact.unreadCount, 3);
    }
}

// Read together, the cases give the rules: an offered photo is taken, an empty name never replaces
// a stored one, and a name set by hand is kept. With stored name "Stored" and manualName true,
// offering "Bob" and new.jpg leaves "Stored" with new.jpg, so the manual flag protects the name
// and not the photo.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpsertProfileInfoTest,
    ::testing::Values(
        ProfileCase{"NewRowTakesNameAndPhoto", false, false, "Bob", QStringLiteral("p.jpg"), "Bob", QStringLiteral("p.jpg")},
        ProfileCase{"NewRowWithEmptyName", false, false, "", std::nullopt, "", std::nullopt},
        ProfileCase{"NameAndPhotoReplaced", true, false, "Bob", QStringLiteral("new.jpg"), "Bob", QStringLiteral("new.jpg")},
        ProfileCase{"EmptyNameKeepsStored", true, false, "", QStringLiteral("new.jpg"), "Stored", QStringLiteral("new.jpg")},
        ProfileCase{"HandSetNameKeptPhotoTaken", true, true, "Bob", QStringLiteral("new.jpg"), "Stored", QStringLiteral("new.jpg")},
        ProfileCase{"NoPhotoKeepsStoredPhoto", true, false, "Bob", std::nullopt, "Bob", QStringLiteral("old.jpg")}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(ContactRepositoryTest, EnsureContactExistsAddsAnEmptyRowOnlyWhenMissing) {
    test::waitFor(repository->ensureContactExists(kBob));
    // Qt treats a null and an empty string as equal, so this accepts either form.
    EXPECT_EQ(stored(kBob).name, QString());
    EXPECT_EQ(stored(kBob).unreadCount, 0);

    // A row with all these fields filled shows that the call leaves an existing contact alone,
    // rather than writing the empty row over it.
    const auto alice = fullContact(kAlice);
    test::waitFor(repository->upsertContact(alice));
    test::waitFor(repository->ensureContactExists(kAlice));
    EXPECT_EQ(stored(kAlice), alice);
}

TEST_F(ContactRepositoryTest, RecordLastMessageUpdatesThePreviewOfAStoredChatOnly) {
    // There is no row for this number, and the call must finish without failing and without adding
    // one.
    test::waitFor(repository->recordLastMessage(kBob, QStringLiteral("hi"), at(1'700'000'100)));
    EXPECT_EQ(rowCount(), 0) << "a first outgoing message to a number never added";

    test::waitFor(repository->upsertContact(fullContact(kAlice)));
    test::waitFor(repository->recordLastMessage(kAlice, QStringLiteral("hi"), at(1'700'000'100)));
    auto alice = stored(kAlice);
    EXPECT_EQ(alice.lastMessage, QStringLiteral("hi"));
    EXPECT_EQ(alice.lastMessageTime, at(1'700'000'100));
    // The two optional arguments differ when left out: the full contact started as mine and
    // delivered, and the call turns mine to false but keeps the status.
    EXPECT_FALSE(alice.isLastMessageMine) << "not mine unless said";
    EXPECT_EQ(alice.lastMessageStatus, MessageStatus::delivered) << "kept without a status";

    test::waitFor(repository->recordLastMessage(kAlice, QStringLiteral("yo"), at(1'700'000'200), MessageStatus::pending, true));
    alice = stored(kAlice);
    EXPECT_EQ(alice.lastMessage, QStringLiteral("yo"));
    EXPECT_TRUE(alice.isLastMessageMine);
    EXPECT_EQ(alice.lastMessageStatus, MessageStatus::pending);
    EXPECT_EQ(alice.unreadCount, 3) << "nothing else changes";
}

// Callers may start writes without waiting for them, so a later call must never be overtaken by an
// earlier one.
TEST_F(ContactRepositoryTest, CallsStartedWithoutWaitingApplyInTheOrderStarted) {
    add(kAlice);
    // Traced in order: the first sets status sent; the second changes the text and, having no
    // status, keeps sent; the count goes to 5 and then to 0. If the last two were swapped, the
    // count would end at 5.
    auto first = repository->recordLastMessage(kAlice, QStringLiteral("first"), at(1), MessageStatus::sent, true);
    auto second = repository->recordLastMessage(kAlice, QStringLiteral("second"), at(2));
    auto unread = repository->setUnreadCount(kAlice, 5);
    auto reset = repository->resetAllUnreadCounts();
    // Waiting in reverse shows that the order comes from starting the calls, not from waiting for
    // them.
    test::waitFor(std::move(reset));
    test::waitFor(std::move(unread));
    test::waitFor(std::move(second));
    test::waitFor(std::move(first));
    const auto alice = stored(kAlice);
    EXPECT_EQ(alice.lastMessage, QStringLiteral("second"));
    EXPECT_EQ(alice.lastMessageStatus, MessageStatus::sent);
    EXPECT_EQ(alice.unreadCount, 0);
}

TEST_F(ContactRepositoryTest, SingleColumnChangesTouchTheirOwnColumn) {
    add(kAlice, QStringLiteral("Alice"));
    add(kBob, QStringLiteral("Bob"));
    test::waitFor(repository->setUnreadCount(kAlice, 4));
    test::waitFor(repository->setArchived(kAlice, true));
    test::waitFor(repository->setBlocked(kAlice, true));
    test::waitFor(repository->setMutedUntil(kAlice, at(1'800'000'000)));
    test::waitFor(repository->setCategory(kAlice, QStringLiteral("Family")));

    // Bob's row was added the same way and not changed since, so it supplies the defaults.
    // Comparing whole contacts then catches a setter that touches a column other than its own.
    auto expected = stored(kBob);
    expected.phone = kAlice;
    expected.name = QStringLiteral("Alice");
    expected.unreadCount = 4;
    expected.isArchived = true;
    expected.isBlocked = true;
    expected.mutedUntil = at(1'800'000'000);
    expected.category = QStringLiteral("Family");
    EXPECT_EQ(stored(kAlice), expected);

    // An empty optional clears the column, for the mute as for the category.
    test::waitFor(repository->setMutedUntil(kAlice, std::nullopt));
    test::waitFor(repository->setCategory(kAlice, std::nullopt));
    test::waitFor(repository->setArchived(kAlice, false));
    test::waitFor(repository->setBlocked(kAlice, false));
    const auto alice = stored(kAlice);
    EXPECT_FALSE(alice.mutedUntil) << "none: not muted";
    EXPECT_FALSE(alice.category);
    EXPECT_FALSE(alice.isArchived || alice.isBlocked);
    EXPECT_EQ(stored(kBob).unreadCount, 0) << "the other row is untouched";
}

TEST_F(ContactRepositoryTest, AnUnreadCountBelowZeroIsStoredAsZero) {
    add(kAlice);
    // Starting from 2 tells the cases apart: a rejected write would leave 2, an unchecked one
    // would store -1, and only clamping gives 0.
    test::waitFor(repository->setUnreadCount(kAlice, 2));
    test::waitFor(repository->setUnreadCount(kAlice, -1));
    EXPECT_EQ(stored(kAlice).unreadCount, 0);
}

// A failed write would throw out of waitFor, as the closed database shows in the last test, so
// getting to the row count proves that none of the calls failed.
TEST_F(ContactRepositoryTest, ChangesOfAnIdWithoutARowCreateNothingAndDoNotFail) {
    test::waitFor(repository->setUnreadCount(kBob, 1));
    test::waitFor(repository->setArchived(kBob, true));
    test::waitFor(repository->setBlocked(kBob, true));
    test::waitFor(repository->setMutedUntil(kBob, at(5)));
    test::waitFor(repository->setCategory(kBob, QStringLiteral("Work")));
    test::waitFor(repository->deleteContact(kBob));
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(ContactRepositoryTest, WholeTableChangesReachEveryRowTheyName) {
    for (const auto &phone : {kAlice, kBob, kGroup}) add(phone);
    test::waitFor(repository->setCategory(kAlice, QStringLiteral("Work")));
    test::waitFor(repository->setCategory(kBob, QStringLiteral("Work")));
    // The group has a different category and acts as the control: clearing "Work" must not reach
    // it.
    test::waitFor(repository->setCategory(kGroup, QStringLiteral("Friends")));
    test::waitFor(repository->clearCategoryFromAll(QStringLiteral("Work")));
    EXPECT_FALSE(stored(kAlice).category);
    EXPECT_FALSE(stored(kBob).category);
    EXPECT_EQ(stored(kGroup).category, QStringLiteral("Friends"));

    for (const auto &phone : {kAlice, kBob, kGroup}) test::waitFor(repository->setUnreadCount(phone, 2));
    test::waitFor(repository->resetAllUnreadCounts());
    for (const auto &phone : {kAlice, kBob, kGroup}) EXPECT_EQ(stored(phone).unreadCount, 0);

    test::waitFor(repository->deleteContact(kGroup));
    EXPECT_FALSE(get(kGroup));
    EXPECT_EQ(rowCount(), 2);
    test::waitFor(repository->deleteAllContacts());
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(ContactRepositoryTest, TheThreeListsShowContactsAndFollowTheTable) {
    struct Row {
        QString phone;
        QString name;
        qint64 time;
        bool archived;
        bool blocked;
    };
    // Covers all four combinations of archived and blocked. The main list shows rows with neither
    // flag, while 420666 has both and is expected in the archived and the blocked list.
    const Row rows[] = {{kAlice, QStringLiteral("Zed"), 100, false, false},
                        {kBob, QStringLiteral("Bob"), 300, false, false},
                        {kGroup, QStringLiteral("Team"), 200, false, false},
                        {QStringLiteral("420333"), QStringLiteral("Old"), 50, true, false},
                        {QStringLiteral("420444"), QStringLiteral("Older"), 400, true, false},
                        {QStringLiteral("420555"), QStringLiteral("Yan"), 10, false, true},
                        {QStringLiteral("420666"), QStringLiteral("Ann"), 20, true, true}};
    for (const auto &row : rows) {
        Contact contact;
        contact.phone = row.phone;
        contact.name = row.name;
        contact.lastMessageTime = at(row.time);
        contact.isArchived = row.archived;
        contact.isBlocked = row.blocked;
        test::waitFor(repository->upsertContact(contact));
    }
    const auto phones = [](const QList<Contact> &contacts) {
        QStringList out;
        for (const auto &contact : contacts) out.append(contact.phone);
        return out;
    };

    QObject receiver;
    // Keeps each delivery, so the test can count them; the other two lists need just the latest
    // value.
    QList<QList<Contact>> all;
    QList<Contact> archived;
    QList<Contact> blocked;
    // The queries are declared after the lists their callbacks write to, so they are destroyed
    // first and cannot call back into a list that is gone.
    auto allQuery = repository->watchAllContacts();
    auto archivedQuery = repository->watchArchivedContacts();
    auto blockedQuery = repository->watchBlockedContacts();
    allQuery->listen(&receiver, [&](const QList<Contact> &value) { all.append(value); });
    archivedQuery->listen(&receiver, [&](const QList<Contact> &value) { archived = value; });
    blockedQuery->listen(&receiver, [&](const QList<Contact> &value) { blocked = value; });
    settle();

    // One delivery means the starting result and no repeats. It is an ASSERT because last() on an
    // empty list is not allowed.
    ASSERT_EQ(all.size(), 1);
    // Newest first: Bob at 300, the group at 200, Alice at 100.
    EXPECT_EQ(phones(all.last()), (QStringList{kBob, kGroup, kAlice}));
    EXPECT_TRUE(all.last().at(1).isGroup) << "rows arrive as contacts";
    EXPECT_EQ(all.last().at(0).lastMessageTime, at(300));
    // Also by time, at 400, 50 and 20; by name, Ann (420666) would come first.
    EXPECT_EQ(phones(archived), (QStringList{QStringLiteral("420444"), QStringLiteral("420333"), QStringLiteral("420666")}));
    EXPECT_EQ(phones(blocked), (QStringList{QStringLiteral("420666"), QStringLiteral("420555")}));

    // Time 500 moves Alice from last to first although her name, Zed, sorts last, so the order
    // follows the time.
    test::waitFor(repository->recordLastMessage(kAlice, QStringLiteral("new"), at(500)));
    settle();
    ASSERT_EQ(all.size(), 2) << "a change of the table shows without being announced";
    EXPECT_EQ(phones(all.last()), (QStringList{kAlice, kBob, kGroup}));
    EXPECT_EQ(all.last().first().lastMessage, QStringLiteral("new"));

    // Moves Bob from one list to the other. The main list is left with Alice at 500 and the group
    // at 200; in the archived list Bob's 300 stays behind the 400 of 420444, which remains first.
    test::waitFor(repository->setArchived(kBob, true));
    settle();
    EXPECT_EQ(phones(all.last()), (QStringList{kAlice, kGroup}));
    EXPECT_EQ(phones(archived).first(), QStringLiteral("420444"));
    EXPECT_TRUE(phones(archived).contains(kBob));
}

TEST_F(ContactRepositoryTest, ChangeAnnouncementsCarryTheCleanedIdUntilDisposed) {
    QStringList spy;
    QObject::connect(repository.get(), &DefaultContactRepository::contactChanged,
                     [&spy](const QString &id) { spy.append(id); });
    struct Case {
        QString given;
        std::optional<QString> published;
    };
    // An id starting with "group_" is published unchanged, even with spaces or a plus sign.
    // Anything else is reduced to its digits, so "group 42" and "Group_42" both become 42, and an
    // id without digits is not announced at all.
    const Case cases[] = {{QStringLiteral("+420 111-222"), QStringLiteral("420111222")},
                          {kAlice, kAlice},
                          {QStringLiteral("group_A b+1"), QStringLiteral("group_A b+1")},
                          {QStringLiteral("group 42"), QStringLiteral("42")},
                          {QStringLiteral("Group_42"), QStringLiteral("42")},
                          {QStringLiteral("no digits"), std::nullopt},
                          {QString(), std::nullopt}};
    for (const auto &c : cases) {
        spy.clear();
        // The signal arrives during the call, so the result can be checked without settling. No
        // contact is stored in this test: announcing does not need a row.
        repository->notifyContactChanged(c.given);
        if (c.published) {
            ASSERT_EQ(spy.size(), 1) << c.given.toStdString();
            EXPECT_EQ(spy.first(), *c.published);
        } else {
            EXPECT_EQ(spy.size(), 0) << c.given.toStdString();
        }
    }

    spy.clear();
    repository->dispose();
    repository->notifyContactChanged(kAlice);
    // A phone number and a group id are cleaned differently, so both are tried after dispose.
    repository->notifyContactChanged(kGroup);
    EXPECT_EQ(spy.size(), 0);
}

// A missing row is passed over quietly by several methods, but a failing database must not look
// the same. Alice is stored before the close, so the errors cannot come from her absence.
TEST_F(ContactRepositoryTest, AFailureOfTheStoreReachesTheCaller) {
    add(kAlice);
    database->close();
    EXPECT_THROW(get(kAlice), DatabaseException);
    EXPECT_THROW(test::waitFor(repository->upsertContact(fullContact(kBob))), DatabaseException);
    EXPECT_THROW(test::waitFor(repository->recordLastMessage(kAlice, QStringLiteral("x"), at(1))), DatabaseException);
}

} // namespace
} // namespace velorin
