/*
 * Keeps the queue of media tasks in the media_outbox table. Each method wraps one statement in a
 * job for the database runner and awaits its result; rows are found by task id, and the status
 * text decides whether a task still shows up as pending.
 */
#include "data/local/daos/media_outbox_dao.h"

#include "data/local/database_job_runner.h"
#include "data/local/sql_connection.h"
#include "data/local/sql_statements.h"

namespace velorin {

namespace {
const QString kTable = QString::fromLatin1(MediaOutboxTable::kName);
}

QCoro::Task<qint64> MediaOutboxDao::insertTask(MediaOutboxEntryCompanion record) {
    auto values = record.toColumns();
    // An incomplete record fails here, before a job is queued.
    MediaOutboxTable::definition().checkInsert(values);
    // The result is dereferenced unchecked: with the default conflict handling a task id already
    // stored raises an error instead of giving an empty optional.
    auto job = [values](SqlConnection &connection) { return *insertRow(connection, kTable, values); };
    auto rowId = co_await m_database.run(std::move(job));
    co_return rowId;
}

QCoro::Task<QList<MediaOutboxEntry>> MediaOutboxDao::getAllPendingTasks() {
    auto job = [](SqlConnection &connection) {
        QList<MediaOutboxEntry> entries;
        // Processing tasks are included, so one that was interrupted while being sent is found
        // again. Failed ones stay out until their status is changed.
        const auto rows = connection.query(QStringLiteral("SELECT * FROM media_outbox WHERE status = ? OR status = ?"),
                                           {QString::fromLatin1(kPending), QString::fromLatin1(kProcessing)});
        for (const auto &row : rows) entries.append(MediaOutboxTable::map(row));
        return entries;
    };
    auto tasks = co_await m_database.run(std::move(job));
    co_return tasks;
}

QCoro::Task<int> MediaOutboxDao::updateTaskStatus(QString id, QString status) {
    auto job = [id, status](SqlConnection &connection) {
        // The status is stored as given, without a check against the named constants or the
        // previous status.
        return updateRows(connection, kTable, {{QStringLiteral("status"), status}}, QStringLiteral("id = ?"), {id});
    };
    auto changed = co_await m_database.run(std::move(job));
    co_return changed;
}

QCoro::Task<int> MediaOutboxDao::deleteTask(QString id) {
    auto job =
        [id](SqlConnection &connection) { return deleteRows(connection, kTable, QStringLiteral("id = ?"), {id}); };
    auto deleted = co_await m_database.run(std::move(job));
    co_return deleted;
}

QCoro::Task<void> MediaOutboxDao::deleteAll() {
    auto job = [](SqlConnection &connection) { deleteRows(connection, kTable); };
    co_await m_database.run(std::move(job));
}

} // namespace velorin
