#include "data/local/daos/pending_actions_dao.h"

#include "data/local/database_job_runner.h"
#include "data/local/sql_connection.h"
#include "data/local/sql_statements.h"

namespace velorin {

namespace {
const QString kTable = QString::fromLatin1(PendingActionsTable::kName);
}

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
            deleteRows(connection, kTable, QStringLiteral("message_id = ? AND action_type = ?"),
                       {messageId, actionType});
            return *insertRow(connection, kTable, values);
        });
    };
    auto id = co_await m_database.run(std::move(job));
    co_return id;
}

QCoro::Task<QList<PendingActionEntry>> PendingActionsDao::getAllPendingActions() {
    auto job = [](SqlConnection &connection) {
        QList<PendingActionEntry> entries;
        for (const auto &row : connection.query(QStringLiteral("SELECT * FROM pending_actions ORDER BY created_at ASC")))
            entries.append(PendingActionsTable::map(row));
        return entries;
    };
    auto rows = co_await m_database.run(std::move(job));
    co_return rows;
}

QCoro::Task<void> PendingActionsDao::deleteAction(qint64 id) {
    auto job =
        [id](SqlConnection &connection) { deleteRows(connection, kTable, QStringLiteral("id = ?"), {id}); };
    co_await m_database.run(std::move(job));
}

QCoro::Task<void> PendingActionsDao::deleteActionsForMessage(QString messageId, QString actionType) {
    auto job = [messageId, actionType](SqlConnection &connection) {
        deleteRows(connection, kTable, QStringLiteral("message_id = ? AND action_type = ?"), {messageId, actionType});
    };
    co_await m_database.run(std::move(job));
}

QCoro::Task<void> PendingActionsDao::deleteAll() {
    auto job = [](SqlConnection &connection) { deleteRows(connection, kTable); };
    co_await m_database.run(std::move(job));
}

} // namespace velorin
