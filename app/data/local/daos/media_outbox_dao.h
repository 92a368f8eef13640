#pragma once

#include "data/local/tables/media_outbox_table.h"

#include <QList>
#include <qcoro/qcorotask.h>

namespace velorin {

class DatabaseJobRunner;

// Media batches waiting to be sent. Failures reach the caller.
class MediaOutboxDao {
public:
    static constexpr const char *kPending = "pending";
    static constexpr const char *kProcessing = "processing";
    static constexpr const char *kFailed = "failed";

    explicit MediaOutboxDao(DatabaseJobRunner &database) : m_database(database) {}

    // Answers the new row's row id; a task id already stored fails.
    QCoro::Task<qint64> insertTask(MediaOutboxEntryCompanion record);
    // Tasks still to be sent: "pending" and "processing", in no set order.
    QCoro::Task<QList<MediaOutboxEntry>> getAllPendingTasks();
    // Both answer the number of rows changed (0 or 1).
    QCoro::Task<int> updateTaskStatus(QString id, QString status);
    QCoro::Task<int> deleteTask(QString id);
    // Every task, whatever its status.
    QCoro::Task<void> deleteAll();

private:
    DatabaseJobRunner &m_database;
};

} // namespace velorin
