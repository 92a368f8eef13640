/*
 * Routes a tapped notification's payload to the matching action. `onTap` decodes it and either
 * calls the AI action directly or starts `navigateToChatForRoom`, which removes the notification
 * while it looks up the contact.
 */
#include "infra/desktop/notification_tap_handler.h"

#include "core/utils/async.h"
#include "infra/desktop/notification_helper.h"
#include "infra/desktop/notification_route.h"
#include "infra/websocket/contact_repository.h"
#include "models/contact.h"

namespace velorin {

NotificationTapHandler::NotificationTapHandler(std::shared_ptr<NotificationHelper> notifications,
                                               std::shared_ptr<ContactRepository> contacts, Actions actions)
    : m_notifications(std::move(notifications)), m_contacts(std::move(contacts)), m_actions(std::move(actions)) {}

void NotificationTapHandler::onTap(const QString &payload) {
    const auto route = NotificationRoute::decode(payload);
    if (!route) return;
    if (route->kind == NotificationRoute::Kind::Chat) {
        // The coroutine is static and gets its own copies of the pointers, the action and the room
        // id, so it does not depend on this handler still existing when the contact arrives.
        detach(navigateToChatForRoom(m_notifications, m_contacts, m_actions.openChat, route->roomId), "[Velorin notif]");
        return;
    }
    // The job may be none here, so the action has to cope with a result that names no job.
    if (m_actions.openAiResult) m_actions.openAiResult(route->aiJobId);
}

QCoro::Task<void> NotificationTapHandler::navigateToChatForRoom(std::shared_ptr<NotificationHelper> notifications,
                                                                std::shared_ptr<ContactRepository> contacts,
                                                                std::function<void(Contact)> openChat, QString roomId) {
    // Started before the lookup, so the notification goes away even for a room that is not stored.
    // The helper is passed along because `cancelForRoom` is its member and needs it until the
    // cancel has finished.
    detachHolding(notifications, notifications->cancelForRoom(roomId), "[Velorin notif]");
    auto contact = co_await contacts->getContact(roomId);
    if (contact && openChat) openChat(*contact);
}

} // namespace velorin
