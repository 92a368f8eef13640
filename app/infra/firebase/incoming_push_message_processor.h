#pragma once

#include "core/utils/clock.h"
#include "data/repository/message_repository_dependencies.h"
#include "l10n/app_strings.h"

#include <velorin/platform/push_messaging.h>

#include <QMap>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class AppDatabase;
class GroupMembersCache;
class IdentityKeys;
class IncomingCallScreen;
class MediaCache;
class NotificationHelper;
class Preferences;
class PublicKeyResolver;
class RestPoster;

// Handles the data map of one push message: a call, a finished AI image,
// a change of a stored message (`PushUpdateHandlers`), or a new chat
// message. A new message is read, opened and checked by the websocket's
// own parser and stored through the incoming message store, as the same
// message arriving on the websocket is: merged with a copy stored meanwhile
// (its status and read flag never fall), with the session state opening it
// produced in the same transaction. The processor's session cipher is its
// own over the same tables, with no way to fetch prekeys: it opens keys
// sealed in an existing session or in a session's first message. A message
// already stored, by the time it is looked up or by the time it is opened,
// is left as it is: nothing is stored, shown or acknowledged; so is one the
// own account sent from another device, which reaches this one with its
// recipient by the socket or the chat sync. A message that
// is stored is counted, notified unless its chat is open or muted, its media
// cached, and its delivery acknowledged over REST without waiting.
// Built for one message; the work it starts without waiting holds what it
// uses until it ends.
class IncomingPushMessageProcessor {
public:
    using Data = platform::PushData;
    using ChatOpen = std::function<bool(const QString &roomId)>;
    using HeaderSource = std::function<QCoro::Task<QMap<QString, QString>>()>;
    // The file cached under a media cache key, or none.
    using CachedFileLookup = std::function<std::optional<QString>(const QString &cacheKey)>;
    using IdSource = std::function<QString()>;

    static constexpr const char *kDeliveryAckPath = "/api/delivery-ack-http";

    struct Services {
        // Outlives the processor and the work it starts.
        AppDatabase *database = nullptr;
        std::shared_ptr<IdentityKeys> identityKeys;
        std::shared_ptr<PublicKeyResolver> publicKeys;
        // "phone" and "unique_device_id": who this device is.
        std::shared_ptr<Preferences> preferences;
        std::shared_ptr<NotificationHelper> notifications;
        // Who may react in a group; null: anyone.
        std::shared_ptr<GroupMembersCache> groupMembers;
        // Evicts the media of deleted messages; null: nothing is evicted.
        std::shared_ptr<MediaCache> mediaCache;
        // Downloads a stored message's media; empty: nothing is cached.
        MessageRepositoryDependencies::MediaCaching cacheMedia;
        // Where a cached image is found for the notification's picture.
        CachedFileLookup cachedFile;
        // The delivery acknowledgement; null: none is sent.
        std::shared_ptr<RestPoster> rest;
        HeaderSource headers;
        // Null: a call offer fails, as on a platform without the screen.
        std::shared_ptr<IncomingCallScreen> callScreen;
        // Random version 4 UUIDs by default.
        IdSource newId;
        std::shared_ptr<const Clock> clock = Clock::system();
        std::shared_ptr<const LocaleSource> locale = LocaleSource::system();
    };

    explicit IncomingPushMessageProcessor(Services services);
    ~IncomingPushMessageProcessor();
    IncomingPushMessageProcessor(const IncomingPushMessageProcessor &) = delete;
    IncomingPushMessageProcessor &operator=(const IncomingPushMessageProcessor &) = delete;

    // Completes when the message is handled; failures of the store, the
    // notifications and the call screen reach the caller. `isChatOpen`
    // empty: no chat is open.
    QCoro::Task<void> processDataMessage(Data data, ChatOpen isChatOpen);

    // Builds a processor for the one message, processes it and lets it go:
    // what the push messaging service does with each message it receives.
    static QCoro::Task<void> processOnce(Services services, Data data, ChatOpen isChatOpen);

    // The server's room of a message: a group's id; else, with both phones
    // known, the two reduced to digits, sorted and joined with "_"; else
    // `roomId`.
    static QString serverRoomOf(const QString &roomId, const QString &senderDigits, const QString &ownDigits);

private:
    struct State;
    struct Delivery;
    using StatePtr = std::shared_ptr<State>;

    static QCoro::Task<void> process(StatePtr state, Data data, ChatOpen isChatOpen);
    static QCoro::Task<void> newMessage(StatePtr state, Data data, ChatOpen isChatOpen);
    static QCoro::Task<bool> isStored(StatePtr state, QString messageId);
    static QCoro::Task<bool> isBlocked(StatePtr state, QString senderDigits);
    static QCoro::Task<bool> isMuted(StatePtr state, QString roomId);
    static QCoro::Task<QString> displayName(StatePtr state, QString id, std::optional<QString> fallback);
    static QCoro::Task<void> cacheThenShowPicture(StatePtr state, Delivery delivery);
    static QCoro::Task<void> acknowledge(StatePtr state, Delivery delivery);

    StatePtr m_state;
};

} // namespace velorin
