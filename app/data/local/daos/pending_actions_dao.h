#pragma once

#include "data/local/tables/pending_action_table.h"

#include <QList>
#include <qcoro/qcorotask.h>

#include <functional>

namespace velorin {

class DatabaseJobRunner;

// What becomes of the waiting rows of one message and kind: the ids to drop,
// and whether the new record joins the rows that stay.
struct PendingActionsChange {
    QList<qint64> removedIds;
    bool insert = false;
};

// Chat actions waiting to be sent again. Failures reach the caller.
class PendingActionsDao {
public:
    explicit PendingActionsDao(DatabaseJobRunner &database) : m_database(database) {}

    // Answers the new row's id.
    QCoro::Task<qint64> insertAction(PendingActionEntryCompanion record);
    // Inserts the record in place of the rows of its message and kind, in one
    // transaction, so no two rows of one pair can exist; answers the new id.
    QCoro::Task<qint64> replaceAction(PendingActionEntryCompanion record);
    // In one transaction: reads the rows of the record's message and kind,
    // oldest first, drops those `edit` names and inserts the record when it
    // says so. `edit` runs on the database's thread and may look only at the
    // rows it is given.
    using Edit = std::function<PendingActionsChange(const QList<PendingActionEntry> &)>;
    QCoro::Task<void> rewriteActions(PendingActionEntryCompanion record, Edit edit);
    // Oldest first; rows queued in the same millisecond in the order they
    // were inserted.
    QCoro::Task<QList<PendingActionEntry>> getAllPendingActions();
    QCoro::Task<void> deleteAction(qint64 id);
    QCoro::Task<void> deleteActionsForMessage(QString messageId, QString actionType);
    QCoro::Task<void> deleteAll();

private:
    DatabaseJobRunner &m_database;
};

} // namespace velorin
