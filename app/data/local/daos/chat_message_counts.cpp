/*
 * Counts a chat's messages and returns the kept count only while the chat's write mark is
 * unchanged.
 */
#include "data/local/daos/chat_message_counts.h"

#include "data/local/sql_connection.h"

namespace velorin {

qint64 ChatMessageCounts::count(SqlConnection &connection, const QString &chatId) {
    // The mark is taken before counting: a write landing in between leaves an older mark, so
    // kept() misses instead of returning a stale count.
    const auto mark = ChatWriteMark::of(connection, chatId);
    const auto value = connection.queryValue(QStringLiteral("SELECT COUNT(*) FROM messages WHERE chat_id = ?"), {chatId});
    const auto *number = std::get_if<qint64>(&value);
    const qint64 count = number ? *number : 0;
    m_counts.insert(chatId, Kept{count, mark});
    return count;
}

std::optional<qint64> ChatMessageCounts::kept(SqlConnection &connection, const QString &chatId) const {
    const auto found = m_counts.constFind(chatId);
    if (found == m_counts.constEnd() || !(found->mark == ChatWriteMark::of(connection, chatId))) return std::nullopt;
    return found->count;
}

} // namespace velorin
