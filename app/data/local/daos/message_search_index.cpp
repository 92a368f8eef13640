/*
 * Keeps one chat's texts in memory and matches typed queries against them, so a query goes to the
 * file only for texts not held yet. `prepare` decides whether the held read still serves,
 * `readNextPage` extends it towards older messages, and `match` scans the rows from a given
 * position. The read's number travels in each step's `next`, which is how `searchOn` knows its
 * position still counts the same rows.
 */
#include "data/local/daos/message_search_index.h"

#include "data/local/sql_connection.h"
#include "data/local/sqlcipher.h"

namespace velorin {

MessageSearchIndex::MessageSearchIndex(int pageRows) : m_pageRows(qMax(pageRows, 1)) {}

void MessageSearchIndex::prepare(SqlConnection &connection, const QString &chatId) {
    const auto mark = ChatWriteMark::of(connection, chatId);
    // The mark is taken before the first page is read, so a write landing between two pages also
    // makes the next `prepare` start over.
    if (m_read != 0 && m_chatId == chatId && m_mark == mark) return;
    release();
    m_chatId = chatId;
    m_mark = mark;
    // `m_lastRead` survives `release`, so a place from read 3 cannot be mistaken for one in read
    // 4, even of the same chat.
    m_read = ++m_lastRead;
}

bool MessageSearchIndex::readPage(SqlConnection &connection, const QString &chatId) {
    if (m_read == 0 || m_chatId != chatId || m_complete) return false;
    readNextPage(connection);
    return !m_complete;
}

void MessageSearchIndex::readNextPage(SqlConnection &connection) {
    // By key from the oldest text read, through the (chat, time) index: a
    // page costs the same however far back it lies.
    QString sql = QStringLiteral("SELECT id, text, timestamp FROM messages WHERE chat_id = ?");
    SqlValues bindings{m_chatId};
    if (m_oldestRead) {
        // The id settles equal times: after (1000, "m5"), a row (1000, "m4") is still taken, while
        // (1000, "m7") was read before.
        sql += QStringLiteral(" AND timestamp <= ? AND (timestamp < ? OR id < ?)");
        bindings.insert(bindings.end(), {m_oldestRead->timestamp, m_oldestRead->timestamp, m_oldestRead->id});
    }
    sql += QStringLiteral(" ORDER BY timestamp DESC, id DESC LIMIT ?");
    bindings.push_back(qint64(m_pageRows));
    const auto rows = connection.query(sql, bindings);
    const QString id = QStringLiteral("id");
    const QString text = QStringLiteral("text");
    for (const auto &row : rows) m_rows.push_back(Row{row.text(id), row.text(text).toUtf8()});
    if (!rows.isEmpty()) m_oldestRead = MessageCursor{rows.last().integer(QStringLiteral("timestamp")), m_rows.back().id};
    // A short page marks the end, so with pages of 2048 a chat of 4096 texts needs a third, empty
    // read.
    m_complete = rows.size() < m_pageRows;
}

MessageSearchStep MessageSearchIndex::search(SqlConnection &connection, const QString &chatId, const QString &text) {
    prepare(connection, chatId);
    if (m_rows.empty()) readPage(connection, chatId);
    return match(text, 0);
}

std::optional<MessageSearchStep> MessageSearchIndex::searchOn(SqlConnection &connection, const QString &text,
                                                              const MessageSearchPlace &from) {
    if (m_read == 0 || from.read != m_read) return std::nullopt;
    if (from.matched >= qsizetype(m_rows.size())) readPage(connection, m_chatId);
    return match(text, qMin(from.matched, qsizetype(m_rows.size())));
}

MessageSearchStep MessageSearchIndex::match(const QString &text, qsizetype from) const {
    // The library's own LIKE: its wildcards, and ASCII letters in either case.
    const QByteArray pattern = (QLatin1Char('%') + text + QLatin1Char('%')).toUtf8();
    MessageSearchStep step;
    for (auto row = m_rows.begin() + from; row != m_rows.end(); ++row)
        if (sqlite3_strlike(pattern.constData(), row->text.constData(), 0) == 0) step.ids.append(row->id);
    if (!m_complete) step.next = MessageSearchPlace{m_read, qsizetype(m_rows.size())};
    return step;
}

void MessageSearchIndex::release() {
    m_rows = {};
    m_chatId.clear();
    // With no read held, `prepare` ignores the old mark, which stays as it was.
    m_read = 0;
    m_oldestRead.reset();
    m_complete = false;
}

} // namespace velorin
