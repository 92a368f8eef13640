#include "data/repository/local_data_reset.h"

#include "core/crypto/identity_keys.h"
#include "core/phone_utils.h"
#include "core/utils/log.h"
#include "core/utils/preferences.h"
#include "data/local/cached_files_kept_exception.h"
#include "data/local/daos/media_outbox_dao.h"
#include "data/local/daos/message_dao.h"
#include "data/local/daos/pending_actions_dao.h"
#include "data/local/media_cache.h"
#include "data/repository/default_contact_repository.h"
#include "data/services/session_cipher.h"

#include <QDateTime>

namespace velorin {

namespace {
constexpr const char *kTag = "[Velorin media]";
// A folder the program may not write keeps every file in it: the log names
// the first of them and counts the rest.
constexpr int kLoggedFiles = 10;
// The transport's record of what it has seen.
const char *const kBookkeepingPreferences[] = {"lastSeqMapJson", "lastMessageTimestamp", "notifiedMessageIds"};
// Who is signed in on this device.
const char *const kAccountPreferences[] = {"phone", "name", "profilePhoto", "fcmToken"};

void logFilesLeft(const char *what, const QStringList &files) {
    if (files.isEmpty()) return;
    QString named = files.mid(0, kLoggedFiles).join(QStringLiteral(", "));
    if (files.size() > kLoggedFiles) named += QStringLiteral(" and %1 more").arg(files.size() - kLoggedFiles);
    logTagged(kTag) << what << files.size() << "cached files could not be deleted and stay:" << named;
}

// Awaits a removal of cached files; answers the files that stayed.
QCoro::Task<QStringList> filesLeftBy(QCoro::Task<void> removal) {
    try {
        co_await std::move(removal);
    } catch (const CachedFilesKeptException &failure) {
        co_return failure.files();
    }
    co_return QStringList();
}
} // namespace

LocalDataReset::LocalDataReset(MessageRepositoryDependencies dependencies) : m_deps(std::move(dependencies)) {}

QCoro::Task<void> LocalDataReset::deleteMessagesForContact(QString roomId) {
    const QString room = cleanPhoneOrRoomId(roomId);
    auto messages = co_await m_deps.messageDao.getMessagesOnce(room);
    QStringList kept;
    for (const auto &message : std::as_const(messages)) {
        auto evicting = m_deps.mediaCache->evictForMessage(message.id);
        auto stayed = co_await filesLeftBy(std::move(evicting));
        kept += stayed;
    }
    co_await m_deps.messageDao.deleteMessagesByChatId(room);
    co_await m_deps.contacts->setUnreadCount(room, 0);
    // At the epoch the chat sorts below every chat that has a message.
    co_await m_deps.contacts->recordLastMessage(room, QString(), QDateTime::fromMSecsSinceEpoch(0));
    logFilesLeft("deleted chat:", kept);
}

// Queued actions and media sends name messages that no longer exist, and a
// chat list preview is message text: the user asked for all of it to go.
QCoro::Task<QStringList> LocalDataReset::nukeAllMessagesAndMedia() {
    co_await m_deps.messageDao.deleteAllMessages();
    co_await m_deps.contacts->resetAllUnreadCounts();
    co_await m_deps.contacts->clearAllLastMessages();
    co_await m_deps.pendingActionsDao.deleteAll();
    co_await m_deps.mediaOutboxDao.deleteAll();
    auto clearing = m_deps.mediaCache->clearAll();
    auto kept = co_await filesLeftBy(std::move(clearing));
    for (const char *key : kBookkeepingPreferences) m_deps.preferences->remove(QString::fromLatin1(key));
    logFilesLeft("all data deleted:", kept);
    co_return kept;
}

QCoro::Task<QStringList> LocalDataReset::logout() {
    auto kept = co_await nukeAllMessagesAndMedia();
    for (const char *key : kAccountPreferences) m_deps.preferences->remove(QString::fromLatin1(key));
    co_await m_deps.preferences->flush();
    co_await m_deps.sessionCipher->forgetEverything();
    co_await m_deps.identityKeys->resetMyKeyPair();
    co_return kept;
}

} // namespace velorin
