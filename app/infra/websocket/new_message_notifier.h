#pragma once

#include "core/utils/clock.h"
#include "infra/websocket/shell_callbacks.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace velorin {

class ContactRepository;

namespace platform {
class DesktopNotifier;
}

// The desktop notification for a new message the notification gate let
// through: silent for a muted chat, else the alert sound and a notification
// titled with the contact's name whose click opens the chat. While the app
// lock is on it says only "New message": the text stays behind the lock.
class NewMessageNotifier {
public:
    // `lockOn` is asked at every notification; empty: the lock is off.
    NewMessageNotifier(std::shared_ptr<ContactRepository> contacts, std::shared_ptr<platform::DesktopNotifier> notifier,
                       NotificationTapCallback onTap, std::shared_ptr<const Clock> clock = Clock::system(),
                       std::function<bool()> lockOn = {});

    // Raises `AppException` when the notification could not be shown.
    QCoro::Task<void> notify(QString roomId, QString senderPhone, QString text);

private:
    std::shared_ptr<ContactRepository> m_contacts;
    std::shared_ptr<platform::DesktopNotifier> m_notifier;
    NotificationTapCallback m_onTap;
    std::shared_ptr<const Clock> m_clock;
    std::function<bool()> m_lockOn;
};

} // namespace velorin
