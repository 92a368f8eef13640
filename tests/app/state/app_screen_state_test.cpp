/*
 * Checks the record of what is on screen, which decides whether a message may raise a
 * notification. Setters move the state between background, contact list and an open chat, and
 * shouldShowNotification compares the asked room with the open one after both are brought to one
 * form. Closing a chat names its room, so a late close cannot undo a newer chat. A separate mark
 * for the current conversation follows the same rule.
 */
#include "state/app_screen_state.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

// The test's own enum: for background the loop calls no setter, which leaves the state as it was
// constructed.
enum class Shown { background, contactList, chat };

// shownRoom matters only when a chat is shown; expected is true when the room may notify.
struct GateCase {
    const char *name;
    bool foreground;
    Shown shown;
    QString shownRoom;
    QString askedRoom;
    bool expected;
};

TEST(AppScreenStateGate, SuppressesOnlyTheChatOnScreenWhileInFront) {
    // A notification is held back when the window is in front, a chat is open and the two ids
    // match in their cleaned form. Phones are reduced to digits, so "+420 123 456 789" equals
    // "420123456789". "abc" and "xyz" both shrink to nothing and therefore match.
    const GateCase cases[] = {
        {"background kind", true, Shown::background, {}, QStringLiteral("420123456789"), true},
        {"contact list", true, Shown::contactList, {}, QStringLiteral("420123456789"), true},
        {"same phone, other spelling", true, Shown::chat, QStringLiteral("+420 123 456 789"),
         QStringLiteral("420123456789"), false},
        {"other phone", true, Shown::chat, QStringLiteral("+420 123 456 789"), QStringLiteral("420123456788"), true},
        {"group with a trailing blank", true, Shown::chat, QStringLiteral("group_ab12"), QStringLiteral("group_ab12 "),
         false},
        {"group in other letter case", true, Shown::chat, QStringLiteral("group_ab12"), QStringLiteral("group_AB12"),
         true},
        {"same chat, window not in front", false, Shown::chat, QStringLiteral("420123456789"),
         QStringLiteral("420123456789"), true},
        {"two ids without digits", true, Shown::chat, QStringLiteral("abc"), QStringLiteral("xyz"), false},
    };
    for (const GateCase &c : cases) {
        AppScreenState state;
        state.setInForeground(c.foreground);
        if (c.shown == Shown::contactList) state.setContactList();
        if (c.shown == Shown::chat) state.setChatDetail(c.shownRoom);
        EXPECT_EQ(state.shouldShowNotification(c.askedRoom), c.expected) << c.name;
    }
}

TEST(AppScreenStateGate, RightAfterStartEveryRoomMayNotify) {
    const AppScreenState state;
    EXPECT_EQ(state.kind(), AppScreenKind::background);
    EXPECT_FALSE(state.isInForeground());
    EXPECT_FALSE(state.currentRoomId().has_value());
    // With no chat open there is nothing to match, so even an empty id may notify.
    EXPECT_TRUE(state.shouldShowNotification(QString()));
    EXPECT_TRUE(state.shouldShowNotification(QStringLiteral("group_x")));
}

TEST(AppScreenState, RoomIdsAreHeldSanitised) {
    AppScreenState state;
    state.setChatDetail(QStringLiteral("+420 123-456 789"));
    EXPECT_EQ(state.currentRoomId(), QStringLiteral("420123456789"));
    // The leading blank is not trimmed before the prefix is looked for, so the id is treated as a
    // phone and just its digit stays.
    state.setChatDetail(QStringLiteral(" group_Ab 1\t"));
    EXPECT_EQ(state.currentRoomId(), QStringLiteral("1")) << "not a group id: it does not begin with group_";
    // A group id loses the blanks at its end but keeps its letter case and the blank inside.
    state.setChatDetail(QStringLiteral("group_Ab 1\t"));
    EXPECT_EQ(state.currentRoomId(), QStringLiteral("group_Ab 1"));
    EXPECT_EQ(state.kind(), AppScreenKind::chatDetail);
}

TEST(AppScreenState, AClosingChatReleasesTheScreenOnlyWhileItIsStillShown) {
    AppScreenState state;
    state.setChatDetail(QStringLiteral("420111"));
    state.setChatDetail(QStringLiteral("420222"));
    // The closing id is cleaned before the comparison: "+420 111" becomes 420111, which is not the
    // open 420222, so the close is ignored.
    state.clearChatDetail(QStringLiteral("+420 111"));
    EXPECT_EQ(state.kind(), AppScreenKind::chatDetail);
    EXPECT_EQ(state.currentRoomId(), QStringLiteral("420222"));

    state.clearChatDetail(QStringLiteral("+420 222"));
    EXPECT_EQ(state.kind(), AppScreenKind::contactList);
    EXPECT_FALSE(state.currentRoomId().has_value());

    // With no chat shown any close lands on the contact list.
    state.clearChatDetail(QStringLiteral("420333"));
    EXPECT_EQ(state.kind(), AppScreenKind::contactList);
}

TEST(AppScreenState, TheConversationMarkIsReleasedOnlyByTheRoomThatHoldsIt) {
    AppScreenState state;
    // The new room is marked before the old one lets go, as when switching straight from one
    // conversation to another.
    state.setCurrentChatRoom(QStringLiteral("group_a"));
    state.setCurrentChatRoom(QStringLiteral("group_b"));
    state.clearCurrentChatRoom(QStringLiteral("group_a"));
    EXPECT_EQ(state.currentChatRoom(), QStringLiteral("group_b"));
    state.clearCurrentChatRoom(QStringLiteral("group_b"));
    EXPECT_FALSE(state.currentChatRoom().has_value());
}

TEST(AppScreenState, KindsHaveTheirTextForm) {
    EXPECT_EQ(toString(AppScreenKind::background), QStringLiteral("AppScreenKind.background"));
    EXPECT_EQ(toString(AppScreenKind::contactList), QStringLiteral("AppScreenKind.contactList"));
    EXPECT_EQ(toString(AppScreenKind::chatDetail), QStringLiteral("AppScreenKind.chatDetail"));
}

} // namespace
} // namespace velorin
