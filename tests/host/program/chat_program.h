#pragma once

#include "screen_text.h"
#include "signed_in_program.h"
#include "support/device/simulated_device.h"

#include <QHash>
#include <QPoint>
#include <QRect>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace velorin::host {

// The signed-in program with a chat open: reads the chat's pane, opens
// chats from the list and the long-press sheet, types into the field, and
// opens what the contacts received from the user.
class ChatProgram : public SignedInProgram {
protected:
    // How long a reading of the screen may take to find what it looks for.
    // Each reading runs the OCR several times, seconds each on a loaded
    // machine: the limit leaves room for many.
    static constexpr std::chrono::seconds kReadLimit{150};
    // The first row of a message's long-press sheet.
    inline static const QString kReplyRow = QStringLiteral("Reply");

    // The whole window, or the pane right of the list in the wide layout.
    QRect chatArea() const;
    // The list's column of the wide layout.
    QRect listArea() const;
    // Reads the screen until `phrase` stands in `area`, written in `ink`;
    // answers where, the screenshot kept under `name`.
    std::optional<QRect> lookFor(const QString &phrase, const QString &name, const QRect &area, Ink ink = Ink::Light);
    // Opens the chat titled `title` from the list, until `shown` stands in the chat.
    bool openChat(const QString &title, const QString &shown, const QString &name);
    // Right-clicks the bubble holding `phrase` (the desktop's long press)
    // until the sheet's first row shows; answers where that row's text stands.
    std::optional<QRect> openSheet(const QString &phrase, const QString &name);
    // Clicks the sheet's row `phrase` until the sheet, whose first row
    // stood at `firstRow`, has gone.
    bool chooseFromSheet(const QString &phrase, const QRect &firstRow, const QString &name);
    static void rightClickAt(const QPoint &at);
    static void key(const QString &keys);
    void clickField();
    // The leftmost strongly coloured pixel in a band around `y` within the
    // middle of the window, where the sheet stands: the first emoji among
    // the grey circles of the quick reactions.
    std::optional<QPoint> firstColouredAround(const QString &screenshot, int y) const;

    // The frames of `type` the contact received from the user so far.
    std::vector<test::RelayJson> framesFromUser(std::size_t contactIndex, const QString &type);
    // Every message the contact received from the user, opened.
    std::vector<test::SimulatedDevice::Received> receivedFromUser(std::size_t contactIndex);
    std::optional<test::SimulatedDevice::Received> receivedWithText(std::size_t contactIndex, const QString &text);

private:
    QHash<QString, test::SimulatedDevice::Received> m_opened;
};

} // namespace velorin::host
