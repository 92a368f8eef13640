#include "data/local/tables/chat_unread_counts_table.h"

#include "data/local/sql_connection.h"
#include "data/local/tables/message_table.h"

namespace velorin {

namespace {

const QString kOnInsert = QStringLiteral("chat_unread_counts_on_insert");
const QString kOnUpdate = QStringLiteral("chat_unread_counts_on_update");
const QString kOnDelete = QStringLiteral("chat_unread_counts_on_delete");

// `row` ("new" or "old") is an unread message.
QString unreadRow(const QString &row) {
    return row + QLatin1Char('.') + MessagesTable::unreadCondition();
}

// Adds `delta` to the count of the chat of `row` when that row is unread;
// a chat's first unread message makes its count row. No statement here may
// meet a conflict: a trigger's statements take the conflict policy of the
// statement that fired it, and a replacing insert would reset the count.
QString countChange(const QString &row, int delta) {
    QString sql = QStringLiteral("UPDATE chat_unread_counts SET unread = unread %1 1 WHERE chat_id = %2.chat_id AND %3; ")
                      .arg(delta > 0 ? QLatin1Char('+') : QLatin1Char('-'))
                      .arg(row, unreadRow(row));
    if (delta > 0)
        sql += QStringLiteral("INSERT INTO chat_unread_counts (chat_id, unread) SELECT %1.chat_id, 1 WHERE %2 AND NOT "
                              "EXISTS (SELECT 1 FROM chat_unread_counts WHERE chat_id = %1.chat_id); ")
                   .arg(row, unreadRow(row));
    return sql;
}

QStringList createStatements() {
    const QString table = QString::fromLatin1(MessagesTable::kName);
    return {
        QStringLiteral("CREATE TABLE chat_unread_counts (chat_id TEXT NOT NULL PRIMARY KEY, unread INTEGER NOT NULL) "
                       "WITHOUT ROWID"),
        // The partial index of the unread messages holds exactly these rows.
        QStringLiteral("INSERT INTO chat_unread_counts (chat_id, unread) SELECT chat_id, count(*) FROM %1 WHERE %2 "
                       "GROUP BY chat_id")
            .arg(table, MessagesTable::unreadCondition()),
        QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 WHEN %3 BEGIN %4END")
            .arg(kOnInsert, table, unreadRow(QStringLiteral("new")), countChange(QStringLiteral("new"), 1)),
        // An update that leaves the flag and the chat as they were changes no count.
        QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF is_read, chat_id ON %2 "
                       "WHEN old.is_read IS NOT new.is_read OR old.chat_id IS NOT new.chat_id BEGIN %3%4END")
            .arg(kOnUpdate, table, countChange(QStringLiteral("old"), -1), countChange(QStringLiteral("new"), 1)),
        QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 WHEN %3 BEGIN %4END")
            .arg(kOnDelete, table, unreadRow(QStringLiteral("old")), countChange(QStringLiteral("old"), -1)),
    };
}

} // namespace

QStringList ChatUnreadCountsTable::entityNames() {
    return {QString::fromLatin1(kName), kOnInsert, kOnUpdate, kOnDelete};
}

void ChatUnreadCountsTable::rebuild(SqlConnection &connection) {
    for (const auto &trigger : {kOnInsert, kOnUpdate, kOnDelete})
        connection.executeScript(QStringLiteral("DROP TRIGGER IF EXISTS ") + trigger);
    connection.executeScript(QStringLiteral("DROP TABLE IF EXISTS chat_unread_counts"));
    for (const auto &statement : createStatements()) connection.executeScript(statement);
}

qint64 ChatUnreadCountsTable::unreadCount(SqlConnection &connection, const QString &chatId) {
    const auto count =
        connection.queryValue(QStringLiteral("SELECT unread FROM chat_unread_counts WHERE chat_id = ?"), {chatId});
    const auto *number = std::get_if<qint64>(&count);
    return number ? *number : 0;
}

} // namespace velorin
