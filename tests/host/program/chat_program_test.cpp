#include "screen_text.h"
#include "signed_in_program.h"

#include "support/device/simulated_device.h"
#include "support/wait_for.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QImage>

using namespace std::chrono_literals;

namespace velorin::host {
namespace {

// The list column of the wide layout; the chat's pane stands right of it.
constexpr int kListWidth = 440;
// The input field's first line stands this far above the window's bottom.
constexpr int kFieldFromBottom = 40;
// The long-press sheet's quick reactions stand this far above the text of
// its first row ("Reply"): the row's padding, the popup's margin and half
// of a reaction's circle.
constexpr int kReactionsAboveFirstRow = 55;
const QString kReplyRow = QStringLiteral("Reply");
// How long a reading of the screen may take to find what it looks for.
constexpr std::chrono::seconds kReadLimit{150};
// Where the quick reactions are looked for: rows around that line, and the
// sheet's half width around the window's middle.
constexpr int kBand = 12;
constexpr int kSheetHalf = 260;
// From an emoji's left edge into it.
constexpr int kIntoEmoji = 8;

class ChatProgram : public SignedInProgram {
protected:
    // The whole window, or the pane right of the list in the wide layout.
    QRect chatArea() const {
        const QRect window = windowArea();
        return window.width() >= 800 ? window.adjusted(kListWidth, 0, 0, 0) : window;
    }

    // Reads the screen until `phrase` stands in `area`; answers where, the
    // screenshot kept under `name`. Each reading runs the OCR several times,
    // seconds each on a loaded machine: the limit leaves room for many.
    std::optional<QRect> lookFor(const QString &phrase, const QString &name, const QRect &area) {
        std::optional<QRect> found;
        test::waitUntil(
            [&] {
                const QString shot = saveScreenAs(name);
                return !shot.isEmpty() && (found = findPhrase(wordsOnScreen(shot, area), phrase)).has_value();
            },
            kReadLimit);
        return found;
    }

    // Opens the chat titled `title` from the list, until `shown` stands in the chat.
    bool openChat(const QString &title, const QString &shown, const QString &name) {
        const QRect list = listArea();
        const QDeadlineTimer deadline(kReadLimit);
        while (!deadline.hasExpired()) {
            const auto tile = lookFor(title, name + QStringLiteral("_list"), list);
            if (!tile) return false;
            clickAt(tile->center());
            if (lookFor(shown, name, chatArea())) return true;
        }
        return false;
    }

    // Right-clicks the bubble holding `phrase` (the desktop's long press)
    // until the sheet's first row shows; answers where that row's text stands.
    std::optional<QRect> openSheet(const QString &phrase, const QString &name) {
        const QDeadlineTimer deadline(kReadLimit);
        while (!deadline.hasExpired()) {
            const auto at = lookFor(phrase, name + QStringLiteral("_bubble"), chatArea());
            if (!at) return std::nullopt;
            rightClickAt(at->center());
            if (const auto reply = lookFor(kReplyRow, name, windowArea())) return reply;
        }
        return std::nullopt;
    }

    // Clicks the sheet's row `phrase` until the sheet, whose first row stood
    // at `firstRow`, has gone. Only that spot is read: the reply banner that
    // a choice opens says "Reply to:" elsewhere.
    bool chooseFromSheet(const QString &phrase, const QRect &firstRow, const QString &name) {
        const auto row = lookFor(phrase, name, windowArea());
        if (!row) return false;
        clickAt(row->center());
        const QRect spot = firstRow.adjusted(-kBand, -kBand, kBand, kBand);
        return test::waitUntil([&] { return !shows(kReplyRow, name + QStringLiteral("_gone"), spot); }, kReadLimit);
    }

    static void rightClickAt(const QPoint &at) {
        runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                            QStringLiteral("click"), QStringLiteral("3")});
    }

    void clickField() {
        const QRect area = chatArea();
        clickAt(QPoint(area.center().x(), area.bottom() - kFieldFromBottom));
    }

    // The leftmost strongly coloured pixel in a band around `y` within the
    // middle of the window, where the sheet stands: the first emoji among
    // the grey circles of the quick reactions.
    std::optional<QPoint> firstColouredAround(const QString &screenshot, int y) const {
        const QImage screen(screenshot);
        const QRect window = windowArea();
        std::optional<QPoint> found;
        for (int row = y - kBand; row <= y + kBand; ++row)
            for (int x = window.center().x() - kSheetHalf; x <= window.center().x() + kSheetHalf; ++x) {
                const QColor colour = screen.pixelColor(x, row);
                if (colour.hsvSaturation() > 150 && colour.value() > 150) {
                    if (!found || x < found->x()) found = QPoint(x + kIntoEmoji, row);
                    break;
                }
            }
        return found;
    }

    std::optional<test::SimulatedDevice::Received> receivedWithText(std::size_t contactIndex, const QString &text) {
        std::optional<test::SimulatedDevice::Received> found;
        test::waitUntil(
            [&] {
                for (const auto &message : receivedFromUser(contactIndex))
                    if (message.text == text) found = message;
                return found.has_value();
            },
            kReadLimit);
        return found;
    }
};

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

    // The desktop replies to the phone's reply from the long-press sheet.
    const auto replySheet = openSheet(reply.text, QStringLiteral("program_chat_sheet"));
    ASSERT_TRUE(replySheet);
    ASSERT_TRUE(chooseFromSheet(kReplyRow, *replySheet, QStringLiteral("program_chat_sheet_reply")));
    clickField();
    type(QStringLiteral("See you there"));
    key(QStringLiteral("Return"));
    const auto answer = receivedWithText(0, QStringLiteral("See you there"));
    ASSERT_TRUE(answer) << "the phone did not receive the desktop's reply";
    EXPECT_EQ(answer->replyToId, std::optional<QString>(QStringLiteral("petra-reply")));

    // The desktop edits its answer.
    const auto ownSheet = openSheet(QStringLiteral("See you there"), QStringLiteral("program_chat_own_sheet"));
    ASSERT_TRUE(ownSheet);
    ASSERT_TRUE(chooseFromSheet(QStringLiteral("Edit message"), *ownSheet, QStringLiteral("program_chat_edit")));
    clickField();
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

} // namespace
} // namespace velorin::host
