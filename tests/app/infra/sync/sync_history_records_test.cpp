/*
 * Checks the plain data that a history sync exchanges: contact records in both directions and the
 * order in which message ids are offered. A contact is written as JSON and read back as a partial
 * row, where a column that is not present leaves the local value alone. The id test splits each
 * chat into its newest fifty and the rest, so recent history can travel first.
 */
#include "infra/sync/sync_history_records.h"

#include "data/local/daos/message_dao.h"
#include "data/local/tables/contact_table.h"
#include "data/local/tables/message_table.h"
#include "models/format_exception.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velorin {
namespace {

using Json = nlohmann::ordered_json;

// The common starting contact. Its time, 1700000000000, equals lastAt in the record below, so it
// serves as the case of equal times.
ContactEntry contact() {
    ContactEntry entry;
    entry.phone = QStringLiteral("420222");
    entry.name = QStringLiteral("Eva");
    entry.lastMessage = QStringLiteral("Ahoj");
    entry.lastMessageTimestamp = QDateTime::fromMSecsSinceEpoch(1700000000000);
    entry.unreadCount = 3;
    entry.isLastMessageMine = true;
    entry.lastMessageStatus = MessageStatus::delivered;
    return entry;
}

TEST(SyncContactRecordTest, WritesEveryKeyInOrder) {
    ContactEntry entry = contact();
    entry.category = QStringLiteral("Rodina");
    entry.isArchived = true;
    entry.mutedUntil = QDateTime::fromMSecsSinceEpoch(1800000000000);
    // The whole text is compared, so key order counts too. Flags are written as 0 or 1, times as
    // milliseconds, and a missing photo as null instead of being left out.
    EXPECT_EQ(
        SyncContactRecord::toJson(entry).dump(),
        R"({"phone":"420222","name":"Eva","photo":null,"cat":"Rodina","arch":1,"block":0,"man":0,)"
        R"("mute":1800000000000,"last":"Ahoj","lastAt":1700000000000,"lastMine":1,"lastStatus":"delivered","unread":3})");
}

TEST(SyncContactRecordTest, TheLastMessageColumnsAreWrittenOnlyFromANewerRecord) {
    const Json record = Json::parse(
        R"({"phone":"420222","name":"Eva N","photo":"https://p","cat":null,"arch":0,"block":1,"man":1,"mute":null,)"
        R"("last":"Newer","lastAt":1700000000000,"lastMine":0,"lastStatus":"nonsense","unread":7})");
    struct Case {
        const char *name;
        std::optional<ContactEntry> local;
        bool newer;
    };
    ContactEntry older = contact();
    older.lastMessageTimestamp = QDateTime::fromMSecsSinceEpoch(1699999999000);
    ContactEntry newer = contact();
    newer.lastMessageTimestamp = QDateTime::fromMSecsSinceEpoch(1700000001000);
    ContactEntry withoutTime = contact();
    withoutTime.lastMessageTimestamp.reset();
    // The record must be strictly newer: a local time one second earlier lets it in, while the
    // same time keeps the local columns. No contact, or one without a time, counts as older.
    const Case cases[] = {
        {"no local contact", std::nullopt, true},
        {"a local one without a time", withoutTime, true},
        {"an older local one", older, true},
        {"a local one of the same time", contact(), false},
        {"a newer local one", newer, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto row = SyncContactRecord::toCompanion(record, c.local);
        EXPECT_EQ(row.name.value(), QStringLiteral("Eva N"));
        EXPECT_TRUE(row.isBlocked.value());
        EXPECT_TRUE(row.isManualName.value());
        // Present but empty, so a null mute clears the local one. Name, block and mute are taken
        // whatever the times say.
        EXPECT_EQ(row.mutedUntil.value(), std::nullopt);
        EXPECT_EQ(row.lastMessage.present(), c.newer);
        EXPECT_EQ(row.unreadCount.present(), c.newer);
        EXPECT_EQ(row.lastMessageStatus.present(), c.newer);
        if (c.newer) {
            EXPECT_EQ(row.lastMessage.value(), QStringLiteral("Newer"));
            EXPECT_EQ(row.unreadCount.value(), 7);
            EXPECT_EQ(row.lastMessageStatus.value(), std::nullopt) << "a status of no known name";
        }
    }
}

// A missing or mistyped field refuses the whole record. The last time, 9000000000000000000, still
// fits a signed 64-bit integer, so checking for an integer is not enough and the range counts as
// well.
TEST(SyncContactRecordTest, ARecordOfTheWrongKindIsRefused) {
    for (const char *record : {R"({"name":"x"})", R"({"phone":1,"name":"x"})", R"({"phone":"1"})",
                               R"({"phone":"1","name":"x","mute":"soon"})", R"({"phone":"1","name":"x","lastAt":1.5})",
                               R"({"phone":"1","name":"x","lastAt":9000000000000000000})", R"([1])"})
        EXPECT_THROW(SyncContactRecord::toCompanion(Json::parse(record), std::nullopt), FormatException) << record;
}

// Entries hold just an id and a chat, so their place in the list stands for their age, oldest
// first. B has the last entry and leads with b1 and b0, then a50 down to a1 follow; 2 plus 50
// makes 52, and a0 is left for older.
TEST(SyncIdListsTest, TheNewestFiftyOfEachChatComeFirstNewestChatFirst) {
    QList<MessageKey> messages;
    for (int i = 0; i < 51; ++i) messages.append({QStringLiteral("a%1").arg(i), QStringLiteral("A")});
    for (int i = 0; i < 2; ++i) messages.append({QStringLiteral("b%1").arg(i), QStringLiteral("B")});
    const auto lists = SyncIdLists::from(messages);
    ASSERT_EQ(lists.recent.size(), 52);
    EXPECT_EQ(lists.recent.mid(0, 3), (QStringList{QStringLiteral("b1"), QStringLiteral("b0"), QStringLiteral("a50")}));
    EXPECT_EQ(lists.recent.last(), QStringLiteral("a1"));
    EXPECT_EQ(lists.older, QStringList{QStringLiteral("a0")});
}

} // namespace
} // namespace velorin
