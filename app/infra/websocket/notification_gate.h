#pragma once

#include <QString>

#include <optional>

namespace velorin {

// Which chat the user is looking at, and so whether a new message of a chat
// may raise a desktop notification; the screen state answers it.
class NotificationGate {
public:
    virtual ~NotificationGate() = default;

    // True unless the window is in the foreground showing the chat of this
    // room ("group_" ids compared as they are, others by their digits). A
    // message that gets false is the one the user is looking at, so it is
    // also stored as read.
    virtual bool shouldShowNotification(const QString &roomId) const = 0;

    // The room of the chat open on screen, as the conversation screen names
    // it, or none; history that arrives for it is stored as read.
    virtual std::optional<QString> currentChatRoom() const = 0;
};

} // namespace velorin
