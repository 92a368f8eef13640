#pragma once

#include "core/utils/clock.h"
#include "l10n/app_strings.h"
#include "models/message_media_refs.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace velorin {

class DefaultContactRepository;
class IdentityKeys;
class MediaCache;
class MediaOutboxDao;
class MessageDao;
class MessageTransport;
class PendingActionsDao;
class PendingMessageScheduler;
class Preferences;
class SessionCipher;

// What the message repository and its parts are built from. The DAOs belong
// to the database, which outlives the repository.
struct MessageRepositoryDependencies {
    using PhoneSource = std::function<QString()>;
    using GroupMembersSource = std::function<QStringList(const QString &groupId)>;
    // Downloads and caches the media of a message; empty: nothing is cached.
    using MediaCaching = std::function<QCoro::Task<void>(MessageMediaRefs media)>;
    using IdSource = std::function<QString()>;

    MessageDao &messageDao;
    PendingActionsDao &pendingActionsDao;
    MediaOutboxDao &mediaOutboxDao;
    std::shared_ptr<DefaultContactRepository> contacts;
    std::shared_ptr<IdentityKeys> identityKeys;
    std::shared_ptr<SessionCipher> sessionCipher;
    std::shared_ptr<MessageTransport> transport;
    // The signed-in user's phone as the connection holds it, asked at every use.
    PhoneSource myPhone;
    GroupMembersSource groupMembers;
    MediaCaching cacheMedia;
    std::shared_ptr<MediaCache> mediaCache;
    std::shared_ptr<Preferences> preferences;
    // May be null: pending work then waits for the next socket opening.
    std::shared_ptr<PendingMessageScheduler> scheduler;
    // Random version 4 UUIDs by default.
    IdSource newMessageId;
    std::shared_ptr<const Clock> clock = Clock::system();
    std::shared_ptr<const LocaleSource> locale = LocaleSource::system();
};

} // namespace velorin
