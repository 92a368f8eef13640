/*
 * Pins down how a Contact behaves as a plain value: its defaults, when it counts as muted, and how
 * copying, equality and hashing fit together. The fixture holds no state, so the tests are
 * independent of each other, and the current time is passed in rather than read from a clock.
 */
#include "models/contact.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

// Decodes as UTF-8, which keeps accented names such as Kamarádi intact.
QString s(const char *text) {
    return QString::fromUtf8(text);
}

class ContactTest : public ::testing::Test {};

TEST_F(ContactTest, ABareContactTakesTheDefaults) {
    const Contact contact{.phone = s("420777"), .name = s("Eva")};
    EXPECT_EQ(contact.photoUrl, std::nullopt);
    EXPECT_EQ(contact.lastMessage, QString());
    EXPECT_EQ(contact.unreadCount, 0);
    EXPECT_EQ(contact.lastMessageTime, std::nullopt);
    EXPECT_FALSE(contact.isGroup || contact.isArchived || contact.isBlocked || contact.isManualName ||
                 contact.isLastMessageMine);
    EXPECT_EQ(contact.category, std::nullopt);
    EXPECT_EQ(contact.mutedUntil, std::nullopt);
    EXPECT_EQ(contact.lastMessageStatus, std::nullopt);
    EXPECT_EQ(contact.toString(), s("Contact(phone: 420777, name: Eva, unreadCount: 0, isGroup: false)"));
}

TEST_F(ContactTest, IsMutedOnlyUntilStrictlyLaterThanNow) {
    const qint64 now = 1700000000000;
    const auto mutedUntil = [now](std::optional<QDateTime> until) {
        return Contact{.phone = s("1"), .name = s("x"), .mutedUntil = until}.isMuted(QDateTime::fromMSecsSinceEpoch(now));
    };
    EXPECT_FALSE(mutedUntil(std::nullopt));
    // The bound is exclusive: with now at 1700000000000, a mute until that very millisecond has
    // ended and one until 1700000000001 still holds.
    EXPECT_FALSE(mutedUntil(QDateTime::fromMSecsSinceEpoch(now)));
    EXPECT_FALSE(mutedUntil(QDateTime::fromMSecsSinceEpoch(now - 1)));
    EXPECT_TRUE(mutedUntil(QDateTime::fromMSecsSinceEpoch(now + 1)));
    EXPECT_TRUE(mutedUntil(Contact::indefiniteMuteSentinel()));

    const auto sentinel = Contact::indefiniteMuteSentinel();
    EXPECT_EQ(sentinel.date(), QDate(9999, 1, 1));
    EXPECT_EQ(sentinel.time(), QTime(0, 0));
    EXPECT_EQ(sentinel.timeSpec(), Qt::LocalTime);
}

TEST_F(ContactTest, CopyWithAndEquality) {
    const Contact contact{.phone = s("group_1"), .name = s("Parta"), .unreadCount = 3,
                          .lastMessageTime = QDateTime::fromMSecsSinceEpoch(1000, Qt::LocalTime),
                          .lastMessageStatus = MessageStatus::read};
    const auto renamed = contact.copyWith({.isGroup = true, .isManualName = true, .name = s("Kamarádi")});
    EXPECT_TRUE(renamed.isGroup);
    EXPECT_TRUE(renamed.isManualName);
    EXPECT_EQ(renamed.name, s("Kamarádi"));
    EXPECT_EQ(renamed.unreadCount, 3);
    EXPECT_EQ(renamed.lastMessageStatus, MessageStatus::read);
    // Fields left out of the changes keep their value, so an empty set gives an equal contact, and
    // equal contacts must hash alike.
    EXPECT_EQ(contact.copyWith({}), contact);
    EXPECT_EQ(qHash(contact.copyWith({})), qHash(contact));

    // toUTC() keeps the instant and changes only the time spec. QDateTime's own == would call the
    // two equal, so this holds Contact to a stricter comparison.
    auto utc = contact;
    utc.lastMessageTime = contact.lastMessageTime->toUTC();
    EXPECT_NE(utc, contact);
    auto noStatus = contact;
    noStatus.lastMessageStatus = std::nullopt;
    EXPECT_NE(noStatus, contact);
    EXPECT_NE(renamed, contact);
}

} // namespace
} // namespace velorin
