#pragma once

#include "data/repository/message_repository_dependencies.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace velorin {

// Removes local data: one chat's history, every message with the media, or
// everything that ties this device to the account. Each step waits for the
// one before it; a failure ends the operation there and reaches the caller.
// A cached file that cannot be deleted is no such failure: it would keep the
// messages, the account and the keys on a computer the user meant to leave,
// and every retry would meet it again. The operations go on past it, log it,
// and the wipes answer which files stayed so that the user can be told.
class LocalDataReset {
public:
    explicit LocalDataReset(MessageRepositoryDependencies dependencies);

    // The chat's media and messages; its unread count 0 and its last message
    // the empty text at the epoch. The contact stays.
    QCoro::Task<void> deleteMessagesForContact(QString roomId);
    // Every message, cached file, queued action and media send, the chat
    // list's unread counts and last-message texts and statuses, and the
    // transport's bookkeeping. The contacts stay. Answers the cached files
    // that could not be deleted.
    QCoro::Task<QStringList> nukeAllMessagesAndMedia();
    // The above, the signed-in user's preferences, every session and own
    // prekey, and the identity key pair. Answers the cached files that could
    // not be deleted.
    QCoro::Task<QStringList> logout();

private:
    MessageRepositoryDependencies m_deps;
};

} // namespace velorin
