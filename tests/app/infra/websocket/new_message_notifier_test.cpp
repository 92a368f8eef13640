/*
 * Checks what NewMessageNotifier hands to the desktop for an incoming message: title, body, sound
 * and the room opened by a click. The fixture wires it to fake contacts, a fake desktop, a fixed
 * clock and a switchable lock. A test stores contacts, sends a message through notify() and then
 * inspects what the fake desktop recorded. Failures come back through the awaited task.
 */
#include "infra/websocket/new_message_notifier.h"

#include "core/utils/app_exception.h"
#include "models/contact.h"
#include "support/fakes/fake_contact_repository.h"
#include "support/fakes/fake_platform.h"
#include "support/fakes/manual_clock.h"
#include "support/wait_for.h"
#include "ui/theme/shown_text.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

// The clock stands still at this time in milliseconds since the epoch, so mute ends are written as
// offsets from it.
const qint64 kNow = 1'700'000'000'000;

// The room id is taken by value so that the coroutine frame owns it; the list is borrowed and has
// to outlive the task.
QCoro::Task<void> recordTap(QStringList *taps, QString roomId) {
    taps->append(roomId);
    co_return;
}

class NewMessageNotifierTest : public ::testing::Test {
protected:
    void SetUp() override { desktop->initialized = true; }

    // Blocks until the notifier's coroutine is done and lets its exception through, which the
    // failure test at the end relies on.
    void notify(const char *room, const char *sender, const char *text) {
        test::waitFor(notifier.notify(QString::fromUtf8(room), QString::fromUtf8(sender), QString::fromUtf8(text)));
    }

    std::shared_ptr<test::FakeContactRepository> contacts = std::make_shared<test::FakeContactRepository>();
    std::shared_ptr<test::FakeDesktopNotifier> desktop = std::make_shared<test::FakeDesktopNotifier>();
    QStringList taps;
    // The notifier reads this through a lambda, so a test can flip it between two messages.
    bool lockOn = false;
    // Declared last because its initializer uses the members above, which are constructed in order
    // of declaration. It is also destroyed first, while those are still alive.
    NewMessageNotifier notifier{contacts, desktop, [this](QString roomId) { return recordTap(&taps, std::move(roomId)); },
                                std::make_shared<test::ManualClock>(kNow), [this] { return lockOn; }};
};

TEST_F(NewMessageNotifierTest, WhileTheLockIsOnOnlyTheChatsNameIsShownNeverTheText) {
    contacts->store(Contact{.phone = QStringLiteral("group_9"), .name = QStringLiteral("Family"), .isGroup = true});
    lockOn = true;
    notify("group_9", "420111", "tajná zpráva");
    lockOn = false;
    notify("group_9", "420111", "open text");
    ASSERT_EQ(desktop->shown.size(), 2u);
    EXPECT_EQ(desktop->shown[0].title, QStringLiteral("Family"));
    EXPECT_EQ(desktop->shown[0].body, QStringLiteral("New message"));
    EXPECT_EQ(desktop->shown[1].body, QStringLiteral("open text"));
}

TEST_F(NewMessageNotifierTest, TitledWithTheContactsNameAndOpensTheChatWhenClicked) {
    // The contact matches the sender and not the room 111_777, so the title proves a lookup by
    // sender, while the click must still report the room.
    contacts->store(Contact{.phone = QStringLiteral("420111"), .name = QStringLiteral("Anna")});
    notify("111_777", "420111", "Ahoj");
    ASSERT_EQ(desktop->shown.size(), 1u);
    EXPECT_EQ(desktop->shown[0].title, QStringLiteral("Anna"));
    EXPECT_EQ(desktop->shown[0].body, QStringLiteral("Ahoj"));
    EXPECT_EQ(desktop->soundCount, 1);
    desktop->click(0);
    EXPECT_EQ(taps, QStringList{QStringLiteral("111_777")});
}

// A peer may send a megabyte, and name itself with one: the desktop is
// handed the start of each, marked as cut.
TEST_F(NewMessageNotifierTest, AMegabyteLongTextAndNameReachTheDesktopAsTheirStart) {
    // A flag is two code points of two UTF-16 units each, so the name is 400,000 units long. A cut
    // at an arbitrary unit could split a flag in half.
    const QString flags = QStringLiteral("🇨🇿").repeated(100'000);
    contacts->store(Contact{.phone = QStringLiteral("group_9"), .name = flags, .isGroup = true});
    test::waitFor(notifier.notify(QStringLiteral("group_9"), QStringLiteral("420111"), QString(1 << 20, QLatin1Char('a'))));
    ASSERT_EQ(desktop->shown.size(), 1u);
    // As many flags as one line's bound holds, each its four units and an emoji's weight.
    const qsizetype flagsShown = shown_text::kLinePrefixLength / (4 + shown_text::kEmojiWeight);
    // The integer division above drops a flag that would fit only in part, so the expected title
    // ends on a whole one before the ellipsis.
    const QString title = QStringLiteral("🇨🇿").repeated(flagsShown) + QStringLiteral("…");
    const QString body = QString(1000, QLatin1Char('a')) + QStringLiteral("…");
    // The lengths are asserted first, so a missing cut stops the test before the long strings are
    // compared and printed.
    ASSERT_EQ(desktop->shown[0].title.size(), title.size()) << "the title is not the name's start";
    ASSERT_EQ(desktop->shown[0].body.size(), body.size()) << "the body is not the text's start";
    EXPECT_EQ(desktop->shown[0].title.toStdString(), title.toStdString());
    EXPECT_EQ(desktop->shown[0].body.toStdString(), body.toStdString());
}

TEST_F(NewMessageNotifierTest, ASenderWithoutAContactShowsTheNumber) {
    notify("420222", "+420 222", "Hi");
    ASSERT_EQ(desktop->shown.size(), 1u);
    EXPECT_EQ(desktop->shown[0].title, QStringLiteral("+420 222"));
    // The sender is looked up once, exactly as it was written, with its plus sign and space.
    EXPECT_EQ(contacts->lookedUp, QStringList{QStringLiteral("+420 222")});
}

TEST_F(NewMessageNotifierTest, AGroupIsLookedUpByItsRoom) {
    // The sender 420111 has no contact here, so the title can only come from the one stored under
    // the room.
    contacts->store(Contact{.phone = QStringLiteral("group_9"), .name = QStringLiteral("Family"), .isGroup = true});
    notify("group_9", "420111", "Dinner");
    ASSERT_EQ(desktop->shown.size(), 1u);
    EXPECT_EQ(desktop->shown[0].title, QStringLiteral("Family"));
}

TEST_F(NewMessageNotifierTest, AMutedChatStaysSilentUntilItsMuteRunsOut) {
    Contact muted{.phone = QStringLiteral("420111"), .name = QStringLiteral("Anna")};
    muted.mutedUntil = QDateTime::fromMSecsSinceEpoch(kNow + 60'000);
    contacts->store(muted);
    notify("420111", "420111", "psst");
    EXPECT_TRUE(desktop->shown.empty());
    EXPECT_EQ(desktop->soundCount, 0);

    // The clock does not move; the mute's end is put one millisecond behind it instead.
    muted.mutedUntil = QDateTime::fromMSecsSinceEpoch(kNow - 1);
    contacts->store(muted);
    notify("420111", "420111", "now");
    EXPECT_EQ(desktop->shown.size(), 1u);
}

TEST_F(NewMessageNotifierTest, ANotificationThatCannotBeShownIsAFailure) {
    desktop->failShow = true;
    EXPECT_THROW(notify("420111", "420111", "x"), AppException);
}

} // namespace
} // namespace velorin
