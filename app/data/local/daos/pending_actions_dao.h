#pragma once

#include "data/local/tables/pending_action_table.h"

#include <QList>
#include <qcoro/qcorotask.h>

namespace velorin {

class DatabaseJobRunner;

// Chat actions waiting to be sent again. Failures reach the caller.
class PendingActionsDao {
public:
    explicit PendingActionsDao(DatabaseJobRunner &database) : m_database(database) {}

    // Answers the new row's id.
    QCoro::Task<qint64> insertAction(PendingActionEntryCompanion record);
    // Inserts the record in place of the rows of its message and kind, in one
    // transaction, so no two rows of one pair can exist; answers the new id.
    QCoro::Task<qint64> replaceAction(PendingActionEntryCompanion record);
    // Oldest first.
    QCoro::Task<QList<PendingActionEntry>> getAllPendingActions();
    QCoro::Task<void> deleteAction(qint64 id);
    QCoro::Task<void> deleteActionsForMessage(QString messageId, QString actionType);
    QCoro::Task<void> deleteAll();

private:
    DatabaseJobRunner &m_database;
};

} // namespace velorin
