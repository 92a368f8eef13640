/*
 * Runs group events through GroupEvents and checks what they leave in the chat list and the
 * members cache. Each row of one table gives an event as JSON text, the locale, an optional entry
 * stored beforehand and the expected result. The test builds a real repository and cache over a
 * temporary database and preferences file, waits for the handler to finish, then reads both stores
 * back.
 */
#include "composition/group_events.h"

#include "core/utils/preferences.h"
#include "data/local/group_members_cache.h"
#include "data/repository/default_contact_repository.h"
#include "models/contact.h"
#include "support/database_fixture.h"
#include "support/fakes/fixed_locale.h"
#include "support/fakes/manual_clock.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velorin {
namespace {

// Milliseconds since the epoch: the clock handed to GroupEvents starts here, and the stored
// message time is compared with it.
constexpr qint64 kNow = 1760000000000;

enum class Kind { Created, MembersUpdated };

// Rows fill this aggregate by position, so the field order is part of the table: a row that needs
// a late field must spell out the ones before it. A row that stops after `event` expects no entry
// for group_ab12 and no cached members.
struct GroupCase {
    const char *label;
    Kind kind;
    const char *event;
    QLocale::Language language = QLocale::English;
    // Stored before the event: a person's chat, or a group entry not yet marked.
    std::optional<Contact> before = std::nullopt;
    // What the chat list holds for `id` afterwards; none: no entry.
    const char *id = "group_ab12";
    // Doubles as the switch for the entry checks: without a name the test expects no entry and
    // never looks at the photo, group flag or message.
    std::optional<QString> name = std::nullopt;
    std::optional<QString> photo = std::nullopt;
    bool isGroup = true;
    QString lastMessage = {};
    // True also asks for a zero unread count and a message time of exactly kNow; false leaves both
    // unchecked.
    bool lastMessageNow = false;
    QStringList members = {};
};

void PrintTo(const GroupCase &c, std::ostream *out) {
    *out << c.label;
}

Contact stored(const QString &phone, const QString &name, bool isGroup, const QString &lastMessage = {}) {
    Contact contact;
    contact.phone = phone;
    contact.name = name;
    contact.isGroup = isGroup;
    contact.lastMessage = lastMessage;
    contact.unreadCount = 3;
    return contact;
}

// Both texts must stay above kCases, which copies them while this file's globals are initialized
// in order of definition.
const QString kEnglishAdded = QStringLiteral("You were added to a group");
const QString kCzechAdded = QStringLiteral("Byl jsi přidán do skupiny");

// The event kind matters for a group not yet stored: a created event leaves the last message
// empty, while a members update writes the "added" text in the locale's language. The fallback
// name "Skupina" is expected under English and Czech alike. The id must be text that starts with
// the group prefix, so the number 12 and an id with a leading space store nothing.
const GroupCase kCases[] = {
    {"CreatedWithoutRoom", Kind::Created, R"({"type":"group-created"})"},
    {"UpdatedWithoutRoom", Kind::MembersUpdated, R"({"type":"group-members-updated"})"},
    {"CreatedWithoutId", Kind::Created, R"({"room":{"name":"Chata","users":["420111"]}})"},
    {"UpdatedWithoutId", Kind::MembersUpdated, R"({"room":{"name":"Chata"}})"},
    {"IdNotText", Kind::Created, R"({"room":{"id":12,"name":"Chata"}})", QLocale::English, std::nullopt, "12"},
    // A room id that is not a group's leaves the person's chat a person's chat.
    {"PersonsIdCreated", Kind::Created, R"({"room":{"id":"420123456789","name":"Hijack","users":["1"]}})",
     QLocale::English, stored(QStringLiteral("420123456789"), QStringLiteral("Eva"), false), "420123456789",
     QStringLiteral("Eva"), std::nullopt, false},
    {"PersonsIdUpdated", Kind::MembersUpdated, R"({"room":{"id":"420123456789","name":"Hijack"}})",
     QLocale::English, stored(QStringLiteral("420123456789"), QStringLiteral("Eva"), false), "420123456789",
     QStringLiteral("Eva"), std::nullopt, false},
    {"GroupPrefixNotAtStart", Kind::Created, R"({"room":{"id":" group_ab12"}})", QLocale::English, std::nullopt,
     " group_ab12"},
    {"CreatedNewGroupWithoutName", Kind::Created, R"({"room":{"id":"group_ab12","users":["420111","420222"]}})",
     QLocale::English, std::nullopt, "group_ab12", QStringLiteral("Skupina"), std::nullopt, true, QString(), false,
     {QStringLiteral("420111"), QStringLiteral("420222")}},
    {"CreatedMarksAnEntryAsGroup", Kind::Created,
     R"({"room":{"id":"group_ab12","name":"Chata","photoURL":"https://x/p.jpg"}})", QLocale::English,
     stored(QStringLiteral("group_ab12"), QStringLiteral("Old"), false, QStringLiteral("hi")), "group_ab12",
     QStringLiteral("Chata"), QStringLiteral("https://x/p.jpg"), true, QStringLiteral("hi")},
    {"UpdatedUnknownGroupEnglish", Kind::MembersUpdated,
     R"({"room":{"id":"group_ab12","name":"Chata","users":["420111"]}})", QLocale::English, std::nullopt,
     "group_ab12", QStringLiteral("Chata"), std::nullopt, true, kEnglishAdded, true, {QStringLiteral("420111")}},
    {"UpdatedUnknownGroupCzechWithoutName", Kind::MembersUpdated, R"({"room":{"id":"group_ab12"}})",
     QLocale::Czech, std::nullopt, "group_ab12", QStringLiteral("Skupina"), std::nullopt, true, kCzechAdded, true},
    {"UpdatedKnownGroupRefreshesNameOnly", Kind::MembersUpdated,
     R"({"room":{"id":"group_ab12","name":"Nová","photoURL":"https://x/n.jpg","users":["420333"]}})",
     QLocale::English, stored(QStringLiteral("group_ab12"), QStringLiteral("Stará"), true, QStringLiteral("ahoj")),
     "group_ab12", QStringLiteral("Nová"), QStringLiteral("https://x/n.jpg"), true, QStringLiteral("ahoj"), false,
     {QStringLiteral("420333")}},
};

class GroupEventsTest : public test::DatabaseTest, public ::testing::WithParamInterface<GroupCase> {
protected:
    // Runs while the fixture's members are still alive, so the database can be settled before it
    // is destroyed.
    void TearDown() override { test::settleDatabase(*database); }

    std::unique_ptr<AppDatabase> database = makeDatabase();
    std::shared_ptr<Preferences> preferences =
        std::make_shared<Preferences>(tempPath(QStringLiteral("shared_preferences.json")));
};

TEST_P(GroupEventsTest, ChangesTheChatListAsTheEventSays) {
    const GroupCase &c = GetParam();
    auto contacts = std::make_shared<DefaultContactRepository>(database->contactDao());
    auto members = std::make_shared<GroupMembersCache>(preferences);
    auto locale = std::make_shared<test::FixedLocale>(QLocale(c.language));
    auto clock = std::make_shared<test::ManualClock>(kNow);
    GroupEvents events(contacts, members, locale, clock);
    // Waited for, because whether the group is already stored decides what a members update
    // writes.
    if (c.before) test::waitFor(contacts->upsertContact(*c.before));

    auto event = nlohmann::ordered_json::parse(c.event);
    if (c.kind == Kind::Created)
        test::waitFor(events.onGroupCreated(event));
    else
        test::waitFor(events.onMembersUpdated(event));

    const QString id = QString::fromUtf8(c.id);
    auto after = test::waitFor(contacts->getContact(id));
    // Checked before the early return, so rows that expect no entry also prove that the event's
    // users were not cached under that id.
    EXPECT_EQ(members->membersOf(id), c.members);
    if (!c.name) {
        EXPECT_FALSE(after.has_value());
        return;
    }
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->name, *c.name);
    EXPECT_EQ(after->photoUrl, c.photo);
    EXPECT_EQ(after->isGroup, c.isGroup);
    EXPECT_EQ(after->lastMessage, c.lastMessage);
    if (c.lastMessageNow) {
        EXPECT_EQ(after->unreadCount, 0);
        ASSERT_TRUE(after->lastMessageTime.has_value());
        EXPECT_EQ(after->lastMessageTime->toMSecsSinceEpoch(), kNow);
    }
}

// The label becomes part of the test name, so it must be unique in the table and hold only letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Events, GroupEventsTest, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.label); });

} // namespace
} // namespace velorin
