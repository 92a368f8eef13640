/*
 * Turns one new message into a desktop notification, in a coroutine that waits first for the
 * contact lookup and then for the showing. The mute check sits between the two, so a muted chat
 * ends with neither sound nor notification. The sound is started before the showing, so a failure
 * to show raises only after it.
 */
#include "infra/websocket/new_message_notifier.h"

#include "core/utils/app_exception.h"
#include "core/utils/async.h"
#include "infra/websocket/contact_repository.h"
#include "l10n/app_strings.h"
#include "l10n/notification_texts.h"
#include "models/contact.h"
#include "ui/theme/shown_text.h"

#include <velorin/platform/desktop_notifier.h>

namespace velorin {

NewMessageNotifier::NewMessageNotifier(std::shared_ptr<ContactRepository> contacts,
                                       std::shared_ptr<platform::DesktopNotifier> notifier,
                                       NotificationTapCallback onTap, std::shared_ptr<const Clock> clock,
                                       std::function<bool()> lockOn)
    : m_contacts(std::move(contacts)),
      m_notifier(std::move(notifier)),
      m_onTap(std::move(onTap)),
      m_clock(std::move(clock)),
      m_lockOn(std::move(lockOn)) {}

QCoro::Task<void> NewMessageNotifier::notify(QString roomId, QString senderPhone, QString text) {
    // Copies: the notifier may go away while this waits.
    auto contacts = m_contacts;
    auto notifier = m_notifier;
    auto onTap = m_onTap;
    auto clock = m_clock;
    // Asked before the first wait, while the member can still be reached.
    if (m_lockOn && m_lockOn()) text = notification_texts::kLockedMessage.in(appStrings());
    // A group's mute and title come from the group's own contact: room "group_7" looks up
    // "group_7", whoever wrote.
    const QString lookupId = roomId.startsWith(QLatin1String("group_")) ? roomId : senderPhone;
    auto contact = co_await contacts->getContact(lookupId);
    // With no stored contact there is no mute to honour, and the title falls back to the sender's
    // phone.
    if (contact && contact->isMuted(clock->now())) co_return;

    notifier->playAlertSound();
    // A notification shows a few lines, and the desktop lays out whatever it
    // is given: a megabyte from a peer goes no further than its start.
    platform::DesktopNotification notification{shown_text::oneLinePrefix(contact ? contact->name : senderPhone),
                                               shown_text::cut(text, shown_text::kLinePrefixLength)};
    // A click can come after this coroutine has ended, so the callback owns its copies.
    std::function<void()> onClick = [onTap, roomId] {
        if (onTap) detach(onTap(roomId), "[Velorin WS]");
    };
    auto showing = notifier->show(std::move(notification), std::move(onClick));
    auto shown = co_await std::move(showing);
    if (!shown)
        throw AppException(appStrings().tr2(QStringLiteral("The notification could not be shown."),
                                            QStringLiteral("Upozornění se nepodařilo zobrazit.")));
}

} // namespace velorin
