#pragma once

#include "infra/websocket/notification_gate.h"

#include <QStringList>

#include <optional>

namespace velorin::test {

// A screen state the test sets: whether the window is in front and which
// chat it shows. Answers by the gate's rule and records every question about
// notifications; the chat on screen is `shownRoom` as it is.
class FakeNotificationGate : public NotificationGate {
public:
    bool shouldShowNotification(const QString &roomId) const override;
    std::optional<QString> currentChatRoom() const override { return shownRoom; }

    bool foreground = false;
    std::optional<QString> shownRoom;
    mutable QStringList asked;
};

} // namespace velorin::test
