#pragma once

#include "infra/websocket/notification_gate.h"

#include <QString>

#include <optional>

namespace velorin {

enum class AppScreenKind { background, contactList, chatDetail };

// "AppScreenKind." and the value's name.
QString toString(AppScreenKind kind);

// What the window shows and whether the program is in the foreground, so
// that a message of the chat the user is looking at raises no notification.
// One object for the process; screens write it and readers ask it when they
// need to (it announces nothing).
class AppScreenState : public NotificationGate {
public:
    AppScreenKind kind() const { return m_kind; }
    // Held sanitised: a "group_" id trimmed, any other id reduced to its digits.
    const std::optional<QString> &currentRoomId() const { return m_currentRoomId; }

    // Written by the lock gate: true exactly while the window is shown and active.
    bool isInForeground() const { return m_isInForeground; }
    void setInForeground(bool inForeground) { m_isInForeground = inForeground; }

    void setChatDetail(const QString &roomId);
    void setContactList();
    // Back to the contact list unless another chat has taken over meanwhile.
    void clearChatDetail(const QString &roomId);

    // False only while in the foreground showing exactly this chat.
    bool shouldShowNotification(const QString &roomId) const override;

    // The conversation's own mark of the chat it shows, as it names the room,
    // kept whether or not the window is in front; history for it is stored as
    // read. Released at closing only while it still names that room, because
    // the next chat screen opens before the previous one closes.
    void setCurrentChatRoom(const QString &roomId) { m_currentChatRoom = roomId; }
    void clearCurrentChatRoom(const QString &roomId);
    std::optional<QString> currentChatRoom() const override { return m_currentChatRoom; }

    // A "group_" id loses its outer white space, any other keeps only its digits.
    static QString sanitizeRoomId(const QString &roomId);

private:
    AppScreenKind m_kind = AppScreenKind::background;
    bool m_isInForeground = false;
    std::optional<QString> m_currentRoomId;
    std::optional<QString> m_currentChatRoom;
};

} // namespace velorin
