/*
 * Checks how typing and online updates, with their time limits, become the one word shown for a
 * contact. Updates go in through applyTyping and applyStatus, a clock driven by the test moves
 * time on, and wordFor gives the word back. Typing lasts 10 s and an online status 35 s, and the
 * tests stop just before those limits and exactly on them.
 */
#include "infra/websocket/websocket_events.h"
#include "l10n/app_localizations.h"
#include "models/contact.h"
#include "support/manual_timers.h"
#include "ui/main/chat_list/contact_presence.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

using namespace std::chrono_literals;

const QString kPhone = QStringLiteral("420777111222");

Contact person() {
    Contact contact;
    contact.phone = kPhone;
    contact.name = QStringLiteral("Jana");
    return contact;
}

class ContactPresenceTest : public ::testing::Test {
protected:
    QString word() const { return presence.wordFor(person(), AppLocalizationsEn()); }

    // Must stand before `presence`, which is built from its source and has to be destroyed first.
    test::ManualTimers timers;
    ContactPresence presence{timers.source()};
};

TEST_F(ContactPresenceTest, TypingShowsForTenSecondsThenTheContactStaysOnline) {
    EXPECT_EQ(word(), QStringLiteral("offline"));
    presence.applyTyping({true, kPhone, std::nullopt});
    EXPECT_EQ(word(), QStringLiteral("typing…"));
    EXPECT_EQ(presence.wordFor(person(), AppLocalizationsCs()), QStringLiteral("píše..."));
    EXPECT_TRUE(presence.stateOf(kPhone).online);
    timers.advance(9999ms);
    EXPECT_EQ(word(), QStringLiteral("typing…"));
    timers.advance(1ms);
    EXPECT_EQ(word(), QStringLiteral("online"));
    // A typing update never starts the 35 s: online until a status says otherwise.
    timers.advance(10min);
    EXPECT_EQ(word(), QStringLiteral("online"));
    presence.applyStatus({false, kPhone});
    EXPECT_EQ(word(), QStringLiteral("offline"));
}

TEST_F(ContactPresenceTest, OnlineLastsThirtyFiveSecondsAfterTheLastStatus) {
    presence.applyStatus({true, kPhone});
    timers.advance(30s);
    presence.applyStatus({true, kPhone});
    // The second status starts the 35 s again, so they run out at 65 s and not at 35 s; this is 64
    // s.
    timers.advance(34s);
    EXPECT_EQ(word(), QStringLiteral("online"));
    // Left to its own 10 s, this typing would last until 74 s.
    presence.applyTyping({true, kPhone, std::nullopt});
    timers.advance(1s);
    // The silence ends typing as well.
    EXPECT_EQ(word(), QStringLiteral("offline"));
    EXPECT_FALSE(presence.stateOf(kPhone).typing);
}

TEST_F(ContactPresenceTest, AStoppedTypingOrOfflineStatusEndsTypingAtOnce) {
    presence.applyTyping({true, kPhone, std::nullopt});
    presence.applyTyping({false, kPhone, std::nullopt});
    EXPECT_EQ(word(), QStringLiteral("online"));
    presence.applyTyping({true, kPhone, std::nullopt});
    presence.applyStatus({false, kPhone});
    EXPECT_EQ(word(), QStringLiteral("offline"));
    // A minute outlasts both limits, and nothing set going earlier may change the word by then.
    timers.advance(1min);
    EXPECT_EQ(word(), QStringLiteral("offline"));
}

TEST_F(ContactPresenceTest, OnlyTheExactPhoneMatchesAndGroupsShowNoPresence) {
    Contact group;
    group.phone = QStringLiteral("group_abc");
    group.isGroup = true;
    QStringList told;
    QObject::connect(&presence, &ContactPresence::changed, [&](const QString &phone) { told.append(phone); });
    presence.applyTyping({true, group.phone, group.phone});
    presence.applyStatus({true, group.phone});
    // The plus sign makes this a different phone, so the person stays offline.
    presence.applyStatus({true, QStringLiteral("+") + kPhone});
    EXPECT_EQ(presence.wordFor(group, AppLocalizationsEn()), QString());
    EXPECT_EQ(word(), QStringLiteral("offline"));
    // All three updates are told, each with the phone it came with, though none of them gives the
    // group or the person a new word.
    EXPECT_EQ(told, (QStringList{group.phone, group.phone, QStringLiteral("+") + kPhone}));
}

} // namespace
} // namespace velorin
