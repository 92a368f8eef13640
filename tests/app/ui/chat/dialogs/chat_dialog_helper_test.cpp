/*
 * Checks how user input becomes an event or poll message, first with the drafts alone and then
 * through the dialogs on real widgets. A draft collects days or options and yields a text with its
 * payload, or nothing while the input is incomplete. The dialog tests open a dialog through
 * ChatDialogHelper, find its widgets by object name, work them and then wait for the task that the
 * call returned. Messages are observed through the repository's messageEvents signal, connected
 * before a dialog opens. The leave and delete dialogs are checked by their answer or by the
 * absence of a message.
 */
#include "composition/providers/ui_providers.h"
#include "data/repository/default_message_repository.h"
#include "data/services/custom_keyboard_target.h"
#include "support/registry/registry_fixture.h"
#include "support/screenshot.h"
#include "support/shown_overlays.h"
#include "support/wait_for.h"
#include "ui/chat/dialogs/chat_dialog_drafts.h"
#include "ui/chat/dialogs/chat_dialog_helper.h"
#include "ui/components/custom_keyboard_text_field.h"
#include "ui/components/overlay_host.h"
#include "ui/theme/typography.h"

#include <QCalendarWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace velorin {
namespace {

const QString kGroup = QStringLiteral("group_7f3a");
// The third group must open with 4, the version, and the fourth with 8, 9, a or b, the variant, so
// an id of another UUID version fails. Only lower-case letters are accepted.
const QRegularExpression kUuidV4(
    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

TEST(EventDraftTest, DaysToggleKeepDateOrderAndStayWithinAYear) {
    // A fixed day instead of the current one keeps the chip texts and the edges of the range the
    // same on each run.
    const QDate today(2025, 3, 1);
    EventDraft draft(today);
    draft.toggle(QDate(2025, 3, 12));
    draft.toggle(QDate(2025, 3, 12));
    EXPECT_TRUE(draft.days().isEmpty()) << "a day tapped twice is not chosen";
    draft.toggle(QDate(2025, 3, 12));
    // The earlier day is chosen second, so the order checked below can only come from sorting by
    // date.
    draft.toggle(QDate(2025, 3, 5));
    ASSERT_EQ(draft.days().size(), 2);
    EXPECT_EQ(EventDraft::chipLabel(draft.days().at(0)), QStringLiteral("5.3."));
    EXPECT_EQ(EventDraft::chipLabel(draft.days().at(1)), QStringLiteral("12.3."));
    // Both ends of the range are included, here 1 March 2025 to 1 March 2026. 28 February is one
    // day too early and today + 366 one day too late; toggling them changes nothing and reports
    // nothing.
    draft.toggle(QDate(2025, 2, 28));
    draft.toggle(today.addDays(366));
    EXPECT_EQ(draft.days().size(), 2) << "no day before today or after today + 365";
    draft.toggle(today.addDays(365));
    draft.toggle(today);
    EXPECT_EQ(draft.days().first(), today);
    EXPECT_EQ(draft.days().last(), today.addDays(365));
    EXPECT_EQ(EventDraft::chipLabel(QDate(2025, 12, 24)), QStringLiteral("24.12."));
}

TEST(EventDraftTest, TheTitleIsSentTrimmedInTheTextAndThePayload) {
    EventDraft draft(QDate(2025, 3, 1));
    EXPECT_FALSE(draft.toSend(QStringLiteral("Trip"), AppLocalizationsEn())) << "no day chosen";
    draft.toggle(QDate(2025, 3, 12));
    draft.toggle(QDate(2025, 3, 5));
    EXPECT_FALSE(draft.toSend(QStringLiteral("   "), AppLocalizationsEn()));
    auto en = draft.toSend(QStringLiteral("  Trip  "), AppLocalizationsEn());
    ASSERT_TRUE(en);
    EXPECT_EQ(en->text, QStringLiteral("[Event] Trip"));
    EXPECT_EQ(en->event.title, QStringLiteral("Trip"));
    // Each day goes out as its start in local time, in date order, although the 12th was chosen
    // first.
    EXPECT_EQ(en->event.dates, (QList<QDateTime>{QDate(2025, 3, 5).startOfDay(), QDate(2025, 3, 12).startOfDay()}));
    // The prefix comes from the strings handed in, so one draft gives a different text for each
    // language while the title stays as it is.
    EXPECT_EQ(draft.toSend(QStringLiteral("Trip"), AppLocalizationsCs())->text, QStringLiteral("[Událost] Trip"));
}

TEST(PollDraftTest, EmptyOptionsDropOutAndEachOptionGetsAnIdOfItsOwn) {
    PollDraft draft;
    // A new draft starts with two empty fields, which is also the minimum. At that point canRemove
    // is false and removeOption leaves the list alone.
    EXPECT_EQ(draft.options(), (QStringList{QString(), QString()}));
    EXPECT_FALSE(draft.canRemove());
    draft.removeOption(0);
    EXPECT_EQ(draft.options().size(), 2) << "never fewer than two fields";
    draft.addOption();
    EXPECT_TRUE(draft.canRemove());
    // One padded, one blank and one plain option. The draft keeps them as typed; toSend does the
    // trimming and dropping on its result, and the last check of this test still finds " Pizza "
    // with its spaces.
    draft.setOption(0, QStringLiteral(" Pizza "));
    draft.setOption(1, QStringLiteral("   "));
    draft.setOption(2, QStringLiteral("Soup"));

    EXPECT_FALSE(draft.toSend(QStringLiteral("  "), AppLocalizationsEn(), newUuidV4)) << "a blank question";
    auto poll = draft.toSend(QStringLiteral(" Lunch? "), AppLocalizationsEn(), newUuidV4);
    ASSERT_TRUE(poll);
    EXPECT_EQ(poll->text, QStringLiteral("[Poll] Lunch?"));
    EXPECT_EQ(poll->poll.question, QStringLiteral("Lunch?"));
    ASSERT_EQ(poll->poll.options.size(), 2);
    EXPECT_EQ(poll->poll.options.at(0).text, QStringLiteral("Pizza"));
    EXPECT_EQ(poll->poll.options.at(1).text, QStringLiteral("Soup"));
    // The id maker is passed in as a function and has to be called once for each option, since a
    // shared id would make votes for the two indistinguishable.
    EXPECT_NE(poll->poll.options.at(0).id, poll->poll.options.at(1).id);
    for (const PollOption &option : poll->poll.options) {
        EXPECT_TRUE(kUuidV4.match(option.id).hasMatch()) << option.id.toStdString();
        EXPECT_TRUE(option.votes.isEmpty());
    }
    EXPECT_FALSE(poll->poll.allowsMultiple);
    EXPECT_FALSE(poll->poll.isEncrypted);
    EXPECT_EQ(draft.toSend(QStringLiteral("Oběd?"), AppLocalizationsCs(), newUuidV4)->text,
              QStringLiteral("[Hlasování] Oběd?"));

    // Emptying the third field leaves Pizza as the only option with text, one fewer than a poll
    // needs.
    draft.setOption(2, QString());
    EXPECT_FALSE(draft.toSend(QStringLiteral("Lunch?"), AppLocalizationsEn(), newUuidV4)) << "one option left";
    // Takes out the blank middle field; the emptied third one moves up into its place.
    draft.removeOption(1);
    EXPECT_EQ(draft.options(), (QStringList{QStringLiteral(" Pizza "), QString()}));
}

// The dialogs over a root of their own, sending through the registry's repository.
class ChatDialogHelperTest : public test::RegistryTest {
protected:
    // The order matters: the base prepares the ground for makeRegistry, and the font scale can be
    // read only once the providers exist.
    void SetUp() override {
        test::RegistryTest::SetUp();
        makeRegistry();
        test::applyDarkTheme(root);
        root.resize(800, 720);
        root.show();
        typography = std::make_unique<Typography>(providers->uiSettings()->fontScale());
    }
    // Runs in reverse of the set-up, so the typography is gone before the base takes down the
    // rest.
    void TearDown() override {
        typography.reset();
        test::RegistryTest::TearDown();
    }

    // Overlays, typography, settings and keyboard target are handed over as raw pointers to
    // objects that the fixture or its providers own, so a dialog must be finished before the test
    // ends.
    ChatDialogContext context() {
        ChatDialogContext c;
        c.overlays = &host;
        c.typography = typography.get();
        c.settings = providers->uiSettings().get();
        c.keyboardTarget = providers->customKeyboardTarget().get();
        c.messages = providers->messageRepository();
        c.keys = providers->encryptionKeyManager();
        c.myPhone = QStringLiteral("420777000111");
        c.newOptionId = newUuidV4;
        return c;
    }
    // Null when no dialog is open, which is how the tests see that one has closed.
    QWidget *dialog() const { return test::topDialogContent(host); }
    // Gives an empty list when no dialog is open. The list is a snapshot: after a click that adds
    // or removes rows it has to be asked for again.
    template <typename T>
    QList<T *> all(const QString &name) const {
        return dialog() ? dialog()->findChildren<T *>(name) : QList<T *>();
    }
    // Needs an open dialog, as the result of dialog() is used directly. A name that no button has
    // gives null.
    QPushButton *button(const QString &name) const { return dialog()->findChild<QPushButton *>(name); }

    QWidget root;
    // Declared after root, whose address it holds, so it is destroyed before it.
    OverlayHost host{&root};
    std::unique_ptr<Typography> typography;
};

TEST_F(ChatDialogHelperTest, APollWithAnEmptyMiddleOptionSendsTheOtherTwo) {
    auto messages = providers->messageRepository();
    QList<Message> sent;
    QObject::connect(messages.get(), &DefaultMessageRepository::messageEvents,
                     [&sent](const Message &message) { sent << message; });
    // The returned task ends with the dialog. It is kept here while the test works the widgets and
    // is waited for only after the button that closes the dialog.
    auto shown = ChatDialogHelper::showPollDialog(context(), kGroup);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(all<QPushButton>(QStringLiteral("removeOption")).isEmpty()) << "two fields: no remove button";
    button(QStringLiteral("addOption"))->click();
    ASSERT_EQ(all<CustomKeyboardTextField>(QStringLiteral("optionField")).size(), 3);
    // Above the minimum of two each field may go, so the third one brings a remove button to all
    // three and not just to itself.
    EXPECT_EQ(all<QPushButton>(QStringLiteral("removeOption")).size(), 3);
    // Fetched after the click, so the new field is in the list. The middle one, at index 1, stays
    // empty and must drop out of the poll.
    auto fields = all<CustomKeyboardTextField>(QStringLiteral("optionField"));
    EXPECT_EQ(fields.at(2)->placeholderText(), QStringLiteral("Option 3"));
    // The options filled in below are enough for a poll, so only this question of spaces can keep
    // the dialog open.
    test::typeText(dialog()->findChild<CustomKeyboardTextField *>(QStringLiteral("pollQuestion")),
                     QStringLiteral("   "));
    test::typeText(fields.at(0), QStringLiteral("Pizza"));
    test::typeText(fields.at(2), QStringLiteral("Soup"));
    test::saveScreenshot(&root, QStringLiteral("chat_poll_dialog"));
    button(QStringLiteral("createButton"))->click();
    ASSERT_NE(dialog(), nullptr) << "a blank question keeps the dialog open";

    test::typeText(dialog()->findChild<CustomKeyboardTextField *>(QStringLiteral("pollQuestion")),
                     QStringLiteral("Lunch?"));
    button(QStringLiteral("createButton"))->click();
    test::waitFor(std::move(shown));
    EXPECT_EQ(dialog(), nullptr);
    // The message may arrive after the dialog has closed, so the test waits for it instead of
    // reading the list at once.
    ASSERT_TRUE(test::waitUntil([&] { return sent.size() == 1; }));
    const Message &poll = sent.first();
    EXPECT_EQ(poll.text, QStringLiteral("[Poll] Lunch?"));
    EXPECT_EQ(poll.roomId, kGroup);
    ASSERT_TRUE(poll.pollData);
    ASSERT_EQ(poll.pollData->options.size(), 2);
    EXPECT_EQ(poll.pollData->options.at(0).text, QStringLiteral("Pizza"));
    EXPECT_EQ(poll.pollData->options.at(1).text, QStringLiteral("Soup"));
    EXPECT_NE(poll.pollData->options.at(0).id, poll.pollData->options.at(1).id);
    EXPECT_TRUE(kUuidV4.match(poll.pollData->options.at(0).id).hasMatch());
}

TEST_F(ChatDialogHelperTest, TheEventCalendarSpansAYearFromTodayAndCreateWantsADay) {
    auto messages = providers->messageRepository();
    QList<Message> sent;
    QObject::connect(messages.get(), &DefaultMessageRepository::messageEvents,
                     [&sent](const Message &message) { sent << message; });
    auto shown = ChatDialogHelper::showCreateEventDialog(context(), kGroup);
    ASSERT_NE(dialog(), nullptr);
    auto *calendar = dialog()->findChild<QCalendarWidget *>(QStringLiteral("eventCalendar"));
    ASSERT_NE(calendar, nullptr);
    // The dialog is given no day to start from, so the expected range is counted from the current
    // one.
    const QDate today = QDate::currentDate();
    EXPECT_EQ(calendar->minimumDate(), today);
    EXPECT_EQ(calendar->maximumDate(), today.addDays(365));
    EXPECT_EQ(calendar->selectedDate(), today);
    test::typeText(dialog()->findChild<CustomKeyboardTextField *>(QStringLiteral("eventTitle")),
                     QStringLiteral(" Trip "));
    // The calendar highlights today, but that is not a chosen day; only a click on a day chooses
    // it.
    button(QStringLiteral("createButton"))->click();
    ASSERT_NE(dialog(), nullptr) << "no day chosen keeps the dialog open";

    // The signal is emitted directly in place of a mouse click on a cell. Days 2, 1 and 9 are
    // added, and the second 9 takes that day out again, which leaves two.
    Q_EMIT calendar->clicked(today.addDays(2));
    Q_EMIT calendar->clicked(today.addDays(1));
    Q_EMIT calendar->clicked(today.addDays(9));
    Q_EMIT calendar->clicked(today.addDays(9));
    EXPECT_EQ(all<QPushButton>(QStringLiteral("removeDay")).size(), 2);
    test::saveScreenshot(&root, QStringLiteral("chat_event_dialog"));
    // The buttons follow date order, so the first one belongs to today + 1 although today + 2 was
    // clicked before it. The message must then hold today + 2 alone.
    all<QPushButton>(QStringLiteral("removeDay")).first()->click();
    EXPECT_EQ(all<QPushButton>(QStringLiteral("removeDay")).size(), 1);
    button(QStringLiteral("createButton"))->click();
    test::waitFor(std::move(shown));
    ASSERT_TRUE(test::waitUntil([&] { return sent.size() == 1; }));
    EXPECT_EQ(sent.first().text, QStringLiteral("[Event] Trip"));
    ASSERT_TRUE(sent.first().eventData);
    EXPECT_EQ(sent.first().eventData->title, QStringLiteral("Trip"));
    EXPECT_EQ(sent.first().eventData->dates, QList<QDateTime>{today.addDays(2).startOfDay()});
}

TEST_F(ChatDialogHelperTest, CancelledDialogsSendNothingAndAnswerFalse) {
    auto messages = providers->messageRepository();
    int events = 0;
    QObject::connect(messages.get(), &DefaultMessageRepository::messageEvents, [&events] { ++events; });

    auto poll = ChatDialogHelper::showPollDialog(context(), kGroup);
    button(QStringLiteral("cancelButton"))->click();
    test::waitFor(std::move(poll));

    // The answer has three states: false for cancel, true for confirm and nothing when the dialog
    // is closed by going back. The three runs below go through them in that order.
    auto leave = ChatDialogHelper::leaveGroup(context());
    ASSERT_NE(dialog(), nullptr);
    test::saveScreenshot(&root, QStringLiteral("chat_leave_group_dialog"));
    button(QStringLiteral("cancelButton"))->click();
    EXPECT_EQ(test::waitFor(std::move(leave)), false);

    auto leaveAgain = ChatDialogHelper::leaveGroup(context());
    button(QStringLiteral("confirmButton"))->click();
    EXPECT_EQ(test::waitFor(std::move(leaveAgain)), true);

    auto dismissed = ChatDialogHelper::leaveGroup(context());
    host.back();
    EXPECT_EQ(test::waitFor(std::move(dismissed)), std::nullopt) << "closed without a button: no answer";

    Message message;
    message.id = QStringLiteral("m1");
    message.roomId = kGroup;
    message.text = QStringLiteral("keep me");
    auto deleting = ChatDialogHelper::deleteMessage(context(), message);
    button(QStringLiteral("cancelButton"))->click();
    test::waitFor(std::move(deleting));
    // Handles what is still queued, so a message sent late would be counted before the check. The
    // count covers all the dialogs above, including the leave that was confirmed.
    QCoreApplication::processEvents();
    EXPECT_EQ(events, 0);
}

} // namespace
} // namespace velorin
