#include "chat_program.h"
#include "screen_text.h"

#include "support/device/simulated_device.h"
#include "support/pixel_colours.h"
#include "support/wait_for.h"

#include <QImage>
#include <QPoint>
#include <QRect>

using namespace std::chrono_literals;

namespace velorin::host {
namespace {

// The long-press sheet's quick reactions stand this far above the text of
// its first row ("Reply"): the row's padding, the popup's margin and half
// of a reaction's circle.
constexpr int kReactionsAboveFirstRow = 55;

TEST_F(ChatProgram, TheUserAndThePhoneWriteRepliesEditsAndReactionsInBothLayouts) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn());
    const auto &petra = contacts()[0];
    const auto &marek = contacts()[1];
    contactsWrite();

    // The wide layout: the chat opens in the pane beside the list.
    ASSERT_TRUE(openChat(petra.phone, petra.message, QStringLiteral("program_chat_wide_open")))
        << "Petra's chat did not open in the pane";

    // The phone sends a link, emoji only and a reply to its first message.
    auto &phone = contact(0);
    test::SimulatedDevice::Chat link;
    link.text = QStringLiteral("Agenda at https://example.org/plan");
    phone.sendChat(userPhone(), link);
    test::SimulatedDevice::Chat emoji;
    emoji.text = QStringLiteral("😀🎉👍");
    phone.sendChat(userPhone(), emoji);
    test::SimulatedDevice::Chat reply;
    reply.text = QStringLiteral("Bring the slides please");
    reply.replyToId = QStringLiteral("petra-first");
    reply.messageId = QStringLiteral("petra-reply");
    // The quoted message's id is chosen here, so the reply can name it.
    test::SimulatedDevice::Chat quoted;
    quoted.text = QStringLiteral("Quote me later");
    quoted.messageId = QStringLiteral("petra-first");
    phone.sendChat(userPhone(), quoted);
    phone.sendChat(userPhone(), reply);
    ASSERT_TRUE(lookFor(reply.text, QStringLiteral("program_chat_wide_received"), chatArea()))
        << "the phone's reply did not show";
    // The link's own words are underlined and coloured, which the reader
    // misreads, and it can join the short word before the link to the link:
    // the first word stands for the bubble. The moving background changes
    // each picture, so a misread word is read again.
    EXPECT_TRUE(lookFor(QStringLiteral("Agenda"), QStringLiteral("program_chat_wide_link"), chatArea()));
    // The reply's quote repeats the quoted text above the reply.
    const QString shot = saveScreenAs(QStringLiteral("program_chat_wide"));
    int quotes = 0;
    for (const auto &word : wordsOnScreen(shot, chatArea()))
        if (word.text == QLatin1String("later")) ++quotes;
    EXPECT_GE(quotes, 2) << "the reply shows no quote";

    // While the phone types, the typing row stands under the newest message
    // and lifts it; it goes back once the phone stops.
    const auto before = lookFor(reply.text, QStringLiteral("program_chat_typing_before"), chatArea());
    ASSERT_TRUE(before);
    phone.sendTyping(userPhone(), true);
    std::optional<QRect> lifted;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            lifted = lookFor(reply.text, QStringLiteral("program_chat_typing"), chatArea());
            return lifted && lifted->top() < before->top() - 20;
        },
        kReadLimit))
        << "no typing row under the newest message";
    phone.sendTyping(userPhone(), false);
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const auto back = lookFor(reply.text, QStringLiteral("program_chat_typing_after"), chatArea());
            return back && std::abs(back->top() - before->top()) < 8;
        },
        kReadLimit))
        << "the typing row stayed";

    // The desktop replies to the phone's reply from the long-press sheet:
    // the field has the keyboard at once, without a click into it.
    const auto replySheet = openSheet(reply.text, QStringLiteral("program_chat_sheet"));
    ASSERT_TRUE(replySheet);
    ASSERT_TRUE(chooseFromSheet(kReplyRow, *replySheet, QStringLiteral("program_chat_sheet_reply")));
    type(QStringLiteral("See you there"));
    key(QStringLiteral("Return"));
    const auto answer = receivedWithText(0, QStringLiteral("See you there"));
    ASSERT_TRUE(answer) << "the phone did not receive the desktop's reply";
    EXPECT_EQ(answer->replyToId, std::optional<QString>(QStringLiteral("petra-reply")));

    // The desktop edits its answer.
    const auto ownSheet = openSheet(QStringLiteral("See you there"), QStringLiteral("program_chat_own_sheet"));
    ASSERT_TRUE(ownSheet);
    ASSERT_TRUE(chooseFromSheet(QStringLiteral("Edit message"), *ownSheet, QStringLiteral("program_chat_edit")));
    key(QStringLiteral("ctrl+a"));
    type(QStringLiteral("See you at six"));
    key(QStringLiteral("Return"));
    EXPECT_TRUE(test::waitUntil([&] { return !framesFromUser(0, QStringLiteral("message-edit")).empty(); }, kReadLimit))
        << "the phone got no edit";
    EXPECT_TRUE(lookFor(QStringLiteral("See you at six"), QStringLiteral("program_chat_edited"), chatArea()));

    // The desktop reacts to the link with the sheet's first quick reaction.
    const auto sheet = openSheet(QStringLiteral("Agenda"), QStringLiteral("program_chat_react_sheet"));
    ASSERT_TRUE(sheet);
    const auto reaction =
        firstColouredAround(screenshotPath(QStringLiteral("program_chat_react_sheet")), sheet->top() - kReactionsAboveFirstRow);
    ASSERT_TRUE(reaction) << "no quick reactions above the sheet";
    clickAt(*reaction);
    EXPECT_TRUE(test::waitUntil([&] { return !framesFromUser(0, QStringLiteral("reaction")).empty(); }, kReadLimit))
        << "the phone got no reaction";

    // A draft comes back after switching to another chat and back.
    clickField();
    type(QStringLiteral("Half written"));
    ASSERT_TRUE(openChat(marek.phone, marek.message, QStringLiteral("program_chat_other")));
    ASSERT_TRUE(openChat(petra.phone, QStringLiteral("Half written"), QStringLiteral("program_chat_draft")))
        << "the draft did not come back";

    // The narrow layout: the chat is a page of its own over the whole window.
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), QStringLiteral("--sync"), window(),
                                        QStringLiteral("780"), QStringLiteral("720")});
    ASSERT_TRUE(test::waitUntil([&] { return windowArea().width() == 780; }, 20s));
    // The pane's chat closes with the pane; the list's tile opens it again.
    ASSERT_TRUE(openChat(petra.phone, reply.text, QStringLiteral("program_chat_narrow_open")))
        << "Petra's chat did not open as a page";
    // The phone writes into the open narrow chat.
    send(phone, userPhone(), QStringLiteral("Narrow and fine"));
    EXPECT_TRUE(lookFor(QStringLiteral("Narrow and fine"), QStringLiteral("program_chat_narrow"), chatArea()))
        << "a message did not reach the narrow chat";
}

// The keys reach the program as the system hands them over: the field gave
// its focus up for the emoji panel, and Enter still sends. The emoji stand
// in colour in the composer and in the sent bubble, drawn by the program
// with the fonts of the system it runs on.
TEST_F(ChatProgram, EnterSendsWithTheEmojiPanelOpenAndEmojiShowInColour) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn());
    const auto &petra = contacts()[0];
    contactsWrite();
    ASSERT_TRUE(openChat(petra.phone, petra.message, QStringLiteral("program_emoji_chat")));
    clickField();
    type(QStringLiteral("Smile"));

    // The panel opens on the smileys, the grinning face first.
    ASSERT_TRUE(clickUntil([&](const QString &shot) { return emojiButton(shot); },
                           QStringLiteral("program_emoji_opener"),
                           [&] { return panelOpen(saveScreenAs(QStringLiteral("program_emoji_panel"))); }))
        << "the emoji panel did not open";
    const QRect panel = panelArea();
    const int cell = panel.width() / 8;
    clickAt(QPoint(panel.left() + cell / 2, panel.top() + kBarHeight + 1 + cell / 2));
    // The composer stands over the panel.
    const QRect area = chatArea();
    const QRect composer(area.left(), panel.top() - kInputRowHeight, area.width(), kInputRowHeight);
    int inComposer = 0;
    EXPECT_TRUE(waitForScreen([&] {
        inComposer = test::emojiYellowPixels(QImage(saveScreenAs(QStringLiteral("program_emoji_composer"))), composer);
        return inComposer > 40;
    }))
        << "the composer's emoji has " << inComposer << " yellow pixels";

    key(QStringLiteral("Return"));
    ASSERT_TRUE(receivedWithText(0, QStringLiteral("Smile😁"))) << "Enter with the emoji panel open sent nothing";
    // The send gave the field the keyboard back, which closed the panel: the
    // empty composer stands at the bottom again, the messages down to it.
    ASSERT_TRUE(waitForScreen([&] { return !panelOpen(saveScreenAs(QStringLiteral("program_emoji_closed"))); }))
        << "the emoji panel stayed open after the send";
    // The own bubble stands at the right, over the composer; the strips at
    // the top have orange icons of their own.
    const QRect messages = area.adjusted(area.width() / 2, area.height() / 2, 0, -kInputRowHeight);
    int inBubble = 0;
    EXPECT_TRUE(waitForScreen([&] {
        inBubble = test::emojiYellowPixels(QImage(saveScreenAs(QStringLiteral("program_emoji_sent"))), messages);
        return inBubble > 40;
    }))
        << "the sent bubble's emoji has " << inBubble << " yellow pixels";
    // The chat's row in the list shows it in colour too.
    int inList = 0;
    EXPECT_TRUE(waitForScreen([&] {
        inList = test::emojiYellowPixels(QImage(saveScreenAs(QStringLiteral("program_emoji_list"))), listRowsArea());
        return inList > 20;
    }))
        << "the chat list's preview emoji has " << inList << " yellow pixels";
}

} // namespace
} // namespace velorin::host
