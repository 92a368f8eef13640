#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class ContactRepository;
class NotificationHelper;
struct Contact;

// What a tap on a local notification does: a chat's notification is removed
// and the stored contact of its room opened (nothing opens for a room that is
// not stored); the AI notification opens the AI result. Where things open is
// the screens' business, handed in as actions.
class NotificationTapHandler {
public:
    struct Actions {
        std::function<void(Contact)> openChat;
        std::function<void(std::optional<QString> aiJobId)> openAiResult;
    };

    NotificationTapHandler(std::shared_ptr<NotificationHelper> notifications, std::shared_ptr<ContactRepository> contacts,
                           Actions actions);

    // Returns at once; opening a chat goes on in the background.
    void onTap(const QString &payload);

    // Cancels the room's notification (not awaited) and opens its chat when
    // the contact is stored.
    static QCoro::Task<void> navigateToChatForRoom(std::shared_ptr<NotificationHelper> notifications,
                                                   std::shared_ptr<ContactRepository> contacts,
                                                   std::function<void(Contact)> openChat, QString roomId);

private:
    std::shared_ptr<NotificationHelper> m_notifications;
    std::shared_ptr<ContactRepository> m_contacts;
    Actions m_actions;
};

} // namespace velorin
