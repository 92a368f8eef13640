#include "chat_program.h"
#include "ui_thread_holds.h"

#include "support/long_texts.h"
#include "support/wait_for.h"

namespace velorin::host {
namespace {

// From outside, events the program handles back to back without waiting
// count as one stretch, more of them on a busy machine; the arrival of the
// megabyte and the frames around it take tens of milliseconds, laying the
// whole of it out took tens of seconds on end.
constexpr double kLongestStretchMs = 500;

// A contact sends a megabyte of mixed emoji into the open chat: the program
// stores it whole and shows its start, in the chat and in the list, and the
// window answers the keyboard, its UI thread never long at work meanwhile.
TEST_F(ChatProgram, AMegabyteMessageFromAContactKeepsTheWindowAnswering) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn());
    const auto &petra = contacts()[0];
    ASSERT_TRUE(contactsWrite());
    ASSERT_TRUE(openChat(petra.phone, petra.message, QStringLiteral("program_long_text_open")));

    ProgramUiThreadHolds holds(program().processId());
    const QString text = test::longTexts().first().text + QStringLiteral(" konec");
    send(contact(0), userPhone(), text);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return storedRows(QStringLiteral("messages"),
                              QStringLiteral("length(text) = %1 AND substr(text, -6) = ' konec'")
                                  .arg(text.toUcs4().size())) == 1;
        },
        kReadLimit))
        << "the megabyte was not stored whole";
    clickField();
    type(QStringLiteral("ahoj"));
    EXPECT_TRUE(lookFor(QStringLiteral("ahoj"), QStringLiteral("program_long_text_typed"), chatArea()))
        << "the field did not show what was typed";
    EXPECT_LT(holds.longestMs(), kLongestStretchMs);
}

} // namespace
} // namespace velorin::host
