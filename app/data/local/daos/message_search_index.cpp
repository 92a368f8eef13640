#include "data/local/daos/message_search_index.h"

#include "data/local/sql_connection.h"
#include "data/local/sqlcipher.h"
#include "data/local/tables/message_table.h"

namespace velorin {

namespace {

const QString kTable = QString::fromLatin1(MessagesTable::kName);

} // namespace

bool MessageSearchIndex::holdsCurrent(SqlConnection &connection, const QString &chatId) const {
    return m_loaded && m_chatId == chatId && m_writeStamp == connection.writeStamp(kTable, chatId) &&
           m_dataVersion == connection.dataVersion();
}

void MessageSearchIndex::prepare(SqlConnection &connection, const QString &chatId) {
    if (holdsCurrent(connection, chatId)) return;
    release();
    const auto rows = connection.query(
        QStringLiteral("SELECT id, text FROM messages WHERE chat_id = ? ORDER BY timestamp DESC, id DESC"), {chatId});
    m_rows.reserve(rows.size());
    for (const auto &row : rows)
        m_rows.push_back(Row{row.text(QStringLiteral("id")), row.text(QStringLiteral("text")).toUtf8()});
    m_chatId = chatId;
    m_writeStamp = connection.writeStamp(kTable, chatId);
    m_dataVersion = connection.dataVersion();
    m_loaded = true;
}

QStringList MessageSearchIndex::search(SqlConnection &connection, const QString &chatId, const QString &text) {
    prepare(connection, chatId);
    // The library's own LIKE: its wildcards, and ASCII letters in either case.
    const QByteArray pattern = (QLatin1Char('%') + text + QLatin1Char('%')).toUtf8();
    QStringList ids;
    for (const auto &row : m_rows)
        if (sqlite3_strlike(pattern.constData(), row.text.constData(), 0) == 0) ids.append(row.id);
    return ids;
}

void MessageSearchIndex::release() {
    m_rows = {};
    m_chatId.clear();
    m_loaded = false;
}

} // namespace velorin
