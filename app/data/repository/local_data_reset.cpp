#include "data/repository/local_data_reset.h"

#include "core/crypto/identity_keys.h"
#include "core/phone_utils.h"
#include "core/utils/preferences.h"
#include "data/local/daos/media_outbox_dao.h"
#include "data/local/daos/message_dao.h"
#include "data/local/daos/pending_actions_dao.h"
#include "data/local/media_cache.h"
#include "data/repository/default_contact_repository.h"
#include "data/services/session_cipher.h"

#include <QDateTime>

namespace velorin {

namespace {
// The transport's record of what it has seen.
const char *const kBookkeepingPreferences[] = {"lastSeqMapJson", "lastMessageTimestamp", "notifiedMessageIds"};
// Who is signed in on this device.
const char *const kAccountPreferences[] = {"phone", "name", "profilePhoto", "fcmToken"};
} // namespace

LocalDataReset::LocalDataReset(MessageRepositoryDependencies dependencies) : m_deps(std::move(dependencies)) {}

QCoro::Task<void> LocalDataReset::deleteMessagesForContact(QString roomId) {
    const QString room = cleanPhoneOrRoomId(roomId);
    auto messages = co_await m_deps.messageDao.getMessagesOnce(room);
    for (const auto &message : std::as_const(messages)) co_await m_deps.mediaCache->evictForMessage(message.id);
    co_await m_deps.messageDao.deleteMessagesByChatId(room);
    co_await m_deps.contacts->setUnreadCount(room, 0);
    // At the epoch the chat sorts below every chat that has a message.
    co_await m_deps.contacts->recordLastMessage(room, QString(), QDateTime::fromMSecsSinceEpoch(0));
}

// Queued actions and media sends name messages that no longer exist, and a
// chat list preview is message text: the user asked for all of it to go.
QCoro::Task<void> LocalDataReset::nukeAllMessagesAndMedia() {
    co_await m_deps.messageDao.deleteAllMessages();
    co_await m_deps.contacts->resetAllUnreadCounts();
    co_await m_deps.contacts->clearAllLastMessages();
    co_await m_deps.pendingActionsDao.deleteAll();
    co_await m_deps.mediaOutboxDao.deleteAll();
    co_await m_deps.mediaCache->clearAll();
    for (const char *key : kBookkeepingPreferences) m_deps.preferences->remove(QString::fromLatin1(key));
}

QCoro::Task<void> LocalDataReset::logout() {
    co_await nukeAllMessagesAndMedia();
    for (const char *key : kAccountPreferences) m_deps.preferences->remove(QString::fromLatin1(key));
    co_await m_deps.preferences->flush();
    co_await m_deps.sessionCipher->forgetEverything();
    co_await m_deps.identityKeys->resetMyKeyPair();
}

} // namespace velorin
