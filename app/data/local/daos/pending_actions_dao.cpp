/*
 * Stores the waiting actions and hands them back in the order they were queued. Each method wraps
 * its statements in a job that owns copies of its arguments, then awaits that job on `m_database`.
 * Records to be inserted are turned into columns and checked before the job is queued. Methods
 * that both read or delete and insert do so inside one transaction, so another writer cannot slip
 * in between.
 */
#include "data/local/daos/pending_actions_dao.h"

#include "data/local/database_job_runner.h"
#include "data/local/sql_connection.h"
#include "data/local/sql_statements.h"

namespace velorin {

namespace {
const QString kTable = QString::fromLatin1(PendingActionsTable::kName);
// Bindings for this condition must come as message id first, then action type.
const QString kOfMessageAndKind = QStringLiteral("message_id = ? AND action_type = ?");
const QString kOldestFirst = QStringLiteral(" ORDER BY created_at ASC, id ASC");

// `where` is pasted into the statement as it is, so values belong in `bindings`; an empty `where`
// reads the whole table.
QList<PendingActionEntry> readRows(SqlConnection &connection, const QString &where, const SqlValues &bindings) {
    QList<PendingActionEntry> entries;
    QString sql = QStringLiteral("SELECT * FROM pending_actions");
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
    for (const auto &row : connection.query(sql + kOldestFirst, bindings))
        entries.append(PendingActionsTable::map(row));
    return entries;
}
} // namespace

QCoro::Task<qint64> PendingActionsDao::insertAction(PendingActionEntryCompanion record) {
    auto values = record.toColumns();
    PendingActionsTable::definition().checkInsert(values);
    auto job = [values](SqlConnection &connection) { return *insertRow(connection, kTable, values); };
    auto id = co_await m_database.run(std::move(job));
    co_return id;
}

QCoro::Task<qint64> PendingActionsDao::replaceAction(PendingActionEntryCompanion record) {
    auto values = record.toColumns();
    PendingActionsTable::definition().checkInsert(values);
    auto messageId = record.messageId.value();
    auto actionType = record.actionType.value();
    auto job = [values, messageId, actionType](SqlConnection &connection) {
        return connection.transaction([&] {
            // The delete has to come first: the new row carries the same message and kind, so
            // deleting afterwards would remove it too.
            deleteRows(connection, kTable, kOfMessageAndKind, {messageId, actionType});
            return *insertRow(connection, kTable, values);
        });
    };
    auto id = co_await m_database.run(std::move(job));
    co_return id;
}

QCoro::Task<void> PendingActionsDao::rewriteActions(PendingActionEntryCompanion record, Edit edit) {
    auto values = record.toColumns();
    PendingActionsTable::definition().checkInsert(values);
    auto messageId = record.messageId.value();
    auto actionType = record.actionType.value();
    auto job = [values, messageId, actionType, edit = std::move(edit)](SqlConnection &connection) {
        connection.transaction([&] {
            // With rows 4 and 6 stored, an answer of removed ids {4} and `insert` true leaves 6
            // and the new row. An empty list with `insert` false changes nothing, and the prepared
            // columns go unused.
            const auto change = edit(readRows(connection, kOfMessageAndKind, {messageId, actionType}));
            // Rows are dropped by id alone, without the message and kind, so `edit` must name only
            // ids from the list it was given.
            for (const qint64 id : change.removedIds) deleteRows(connection, kTable, QStringLiteral("id = ?"), {id});
            if (change.insert) insertRow(connection, kTable, values);
        });
    };
    co_await m_database.run(std::move(job));
}

QCoro::Task<QList<PendingActionEntry>> PendingActionsDao::getAllPendingActions() {
    auto job = [](SqlConnection &connection) { return readRows(connection, QString(), SqlValues()); };
    auto rows = co_await m_database.run(std::move(job));
    co_return rows;
}

// An id that matches no row deletes nothing, and the caller is not told.
QCoro::Task<void> PendingActionsDao::deleteAction(qint64 id) {
    auto job =
        [id](SqlConnection &connection) { deleteRows(connection, kTable, QStringLiteral("id = ?"), {id}); };
    co_await m_database.run(std::move(job));
}

QCoro::Task<void> PendingActionsDao::deleteActionsForMessage(QString messageId, QString actionType) {
    auto job = [messageId, actionType](SqlConnection &connection) {
        deleteRows(connection, kTable, kOfMessageAndKind, {messageId, actionType});
    };
    co_await m_database.run(std::move(job));
}

QCoro::Task<void> PendingActionsDao::deleteAll() {
    auto job = [](SqlConnection &connection) { deleteRows(connection, kTable); };
    co_await m_database.run(std::move(job));
}

} // namespace velorin
