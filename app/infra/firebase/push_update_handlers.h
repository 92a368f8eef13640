#pragma once

#include "core/utils/clock.h"
#include "l10n/app_strings.h"

#include <velorin/platform/push_messaging.h>

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class DefaultContactRepository;
class IncomingMessageStore;
class MessageDao;
class NotificationHelper;

// Applies the push messages that change a stored message: a reaction, a
// deletion, an edit, new poll votes, a pin. Each goes through the incoming
// message store, as the same change arriving on the websocket does, after
// the websocket's checks: a deletion, a pin or a poll update must name the
// message's room, and a deletion naming a sender, or an edit, must come from
// the message's sender or the own account; a reaction must come from the
// message's chat. A change that fails its check is dropped with one log line.
// Failures of the store and of the notifications reach the caller; only the
// poll update logs its own.
class PushUpdateHandlers {
public:
    using Data = platform::PushData;
    using PhoneSource = std::function<QString()>;
    // The name a notification shows for a room id or sender: the stored
    // contact's name, else `fallback` when given and not empty, else the id.
    using DisplayName = std::function<QCoro::Task<QString>(QString id, std::optional<QString> fallback)>;

    struct Services {
        std::shared_ptr<IncomingMessageStore> store;
        // Belongs to the database, which outlives the handlers.
        MessageDao *messages = nullptr;
        std::shared_ptr<DefaultContactRepository> contacts;
        std::shared_ptr<NotificationHelper> notifications;
        PhoneSource ownPhone;
        DisplayName displayName;
        std::shared_ptr<const Clock> clock = Clock::system();
        std::shared_ptr<const LocaleSource> locale = LocaleSource::system();
    };

    explicit PushUpdateHandlers(Services services);

    // An empty value changes nothing. The reaction is stored under "me" when
    // it is the own account's; another's is notified, unless the chat is
    // muted, whether or not the chat is open.
    QCoro::Task<void> handleReaction(Data data, QString value);
    QCoro::Task<void> handleDelete(Data data);
    // A sealed edit that does not open, and an unsealed edit of a message
    // that came sealed, are dropped: readable text is never replaced by a
    // placeholder, and a sealed chat never shows an unsealed body.
    QCoro::Task<void> handleEdit(Data data);
    QCoro::Task<void> handlePollUpdate(Data data);
    QCoro::Task<void> handlePin(Data data);

    // A flag of a push message is set when its text is "true".
    static bool flagOf(const Data &data, const QString &key);

private:
    QString ownDigits() const;

    Services m_services;
};

} // namespace velorin
