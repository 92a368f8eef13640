#pragma once

#include "screen_text.h"
#include "signed_in_program.h"
#include "support/device/simulated_device.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace velorin::host {

// The signed-in program with a chat open: reads the chat's pane, opens
// chats from the list and the long-press sheet, types into the field, and
// finds what the contacts received from the user.
class ChatProgram : public SignedInProgram {
protected:
    // How long a reading of the screen may take to find what it looks for.
    // Each reading runs the OCR several times, seconds each on a loaded
    // machine: the limit leaves room for many.
    static constexpr std::chrono::seconds kReadLimit{150};
    // The first row of a message's long-press sheet.
    inline static const QString kReplyRow = QStringLiteral("Reply");
    // The input row under the chat, with its icons; the emoji panel under
    // it, its bar of category buttons at the top.
    static constexpr int kInputRowHeight = 56;
    static constexpr int kPanelHeight = 260;
    static constexpr int kBarHeight = 40;

    // The whole window, or the pane right of the list in the wide layout.
    QRect chatArea() const;
    // Reads the screen until `phrase` stands in `area`, written in `ink`;
    // answers where, the screenshot kept under `name`.
    std::optional<QRect> lookFor(const QString &phrase, const QString &name, const QRect &area, Ink ink = Ink::Light,
                                 std::chrono::milliseconds limit = kReadLimit);
    // Reads the screen until every one of `phrases` stands in `area` in one
    // reading; answers where each stands, in their order, empty when they
    // never all show.
    QList<QRect> lookForAll(const QStringList &phrases, const QString &name, const QRect &area);
    // Opens the chat titled `title` from the list, until `shown` stands in
    // the chat; clicked only where two readings of the list agree.
    bool openChat(const QString &title, const QString &shown, const QString &name);
    // Right-clicks the bubble holding `phrase` (the desktop's long press)
    // until the sheet's first row shows; answers where that row's text stands.
    std::optional<QRect> openSheet(const QString &phrase, const QString &name);
    // Clicks the sheet's row `phrase` until the sheet, whose first row
    // stood at `firstRow`, has gone.
    bool chooseFromSheet(const QString &phrase, const QRect &firstRow, const QString &name);
    static void rightClickAt(const QPoint &at);
    void clickField();
    // The leftmost strongly coloured pixel in a band around `y` within the
    // middle of the window, where the sheet stands: the first emoji among
    // the grey circles of the quick reactions.
    std::optional<QPoint> firstColouredAround(const QString &screenshot, int y) const;
    // The input row's emoji button while the panel is closed: the second
    // light icon from the right.
    std::optional<QPoint> emojiButton(const QString &shot) const;
    // The emoji panel at the chat's bottom.
    QRect panelArea() const;
    // Whether the emoji panel fills its place: most of it is the panel's grey ground.
    bool panelOpen(const QString &screenshot) const;

    std::optional<test::SimulatedDevice::Received> receivedWithText(std::size_t contactIndex, const QString &text);
};

} // namespace velorin::host
