/*
 * Caches the newest message of each followed chat and refreshes it from the database. Both follow
 * and tablesChanged lead to read, which fetches a batch of chat ids, updates m_messages and emits
 * changed with the rooms as they were followed. m_chatOfRoom leads from a room to its cleaned chat
 * id and m_rooms leads back, so callers and stored rows meet on the chat id.
 */
#include "data/repository/chat_last_messages.h"

#include "core/phone_utils.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "data/local/daos/message_dao.h"
#include "data/local/database_job_runner.h"
#include "data/local/tables/message_table.h"
#include "data/repository/message_mapper.h"

#include <QPointer>
#include <QSet>

namespace velorin {

namespace {
constexpr const char *kTag = "[Velorin chats]";
}

ChatLastMessages::ChatLastMessages(DatabaseJobRunner &database, QObject *parent)
    : QObject(parent), m_dao(std::make_unique<MessageDao>(database, Clock::system())) {
    connect(&database, &DatabaseJobRunner::tablesChanged, this, &ChatLastMessages::tablesChanged);
}

ChatLastMessages::~ChatLastMessages() = default;

void ChatLastMessages::follow(const QStringList &roomIds) {
    QStringList fresh;
    for (const auto &roomId : roomIds) {
        // A followed room is kept current by tablesChanged, so naming it again, even twice in one
        // list, starts no second read.
        if (m_chatOfRoom.contains(roomId)) continue;
        const QString chatId = cleanPhoneOrRoomId(roomId);
        m_chatOfRoom.insert(roomId, chatId);
        m_rooms.insert(chatId, roomId);
        fresh.append(chatId);
    }
    if (!fresh.isEmpty()) detach(read(std::move(fresh)), kTag);
}

void ChatLastMessages::reserve(qsizetype rooms) {
    if (rooms <= m_chatOfRoom.capacity()) return;
    m_chatOfRoom.reserve(rooms);
    m_rooms.reserve(rooms);
    m_messages.reserve(rooms);
}

// The pointer leads into m_messages, so use it at once: the next read may replace or remove the
// entry.
const Message *ChatLastMessages::lastMessageOf(const QString &roomId) const {
    const auto chat = m_chatOfRoom.constFind(roomId);
    if (chat == m_chatOfRoom.constEnd()) return nullptr;
    const auto found = m_messages.constFind(*chat);
    return found == m_messages.constEnd() ? nullptr : &*found;
}

void ChatLastMessages::tablesChanged(const TableChanges &changes) {
    const auto keys = changes.keysOf(QString::fromLatin1(MessagesTable::kName));
    if (!keys) {
        if (!m_rooms.isEmpty()) detach(read(m_rooms.keys()), kTag);
        return;
    }
    QStringList touched;
    for (const auto &chatId : *keys)
        if (m_rooms.contains(chatId)) touched.append(chatId);
    if (!touched.isEmpty()) detach(read(std::move(touched)), kTag);
}

QCoro::Task<void> ChatLastMessages::read(QStringList chatIds) {
    QPointer self(this);
    auto entries = co_await m_dao->getLastMessages(chatIds);
    // The object can be destroyed while the query runs, so this check comes before any member is
    // used again.
    if (!self) co_return;
    // Starts with every id asked for and loses those that got a row. Asked for A and B with a row
    // for A only, B is left over and its cached message is dropped below.
    QSet<QString> empty(chatIds.cbegin(), chatIds.cend());
    for (const auto &entry : entries) {
        empty.remove(entry.chatId);
        m_messages.insert(entry.chatId, MessageMapper::toDomain(entry));
    }
    for (const auto &chatId : empty) m_messages.remove(chatId);
    QStringList rooms;
    rooms.reserve(chatIds.size());
    for (const auto &chatId : chatIds) rooms.append(m_rooms.value(chatId));
    Q_EMIT changed(rooms);
}

} // namespace velorin
