#pragma once

#include <QString>

namespace velorin {

// Whether a new message of a chat may raise a desktop notification; the
// screen state answers it.
class NotificationGate {
public:
    virtual ~NotificationGate() = default;

    // True unless the window is in the foreground showing the chat of this
    // room ("group_" ids compared as they are, others by their digits). A
    // message that gets false is the one the user is looking at, so it is
    // also stored as read.
    virtual bool shouldShowNotification(const QString &roomId) const = 0;
};

} // namespace velorin
