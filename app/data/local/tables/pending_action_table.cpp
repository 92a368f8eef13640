/*
 * Holds the mapping of queued chat actions: one column list gives the schema, reads rows into
 * PendingActionEntry and binds the companions. An action is written without an id and has one only
 * when map() reads it back.
 */
#include "data/local/tables/pending_action_table.h"

#include "data/local/table_columns.h"

namespace velorin {

namespace {

using E = PendingActionEntry;
using C = PendingActionEntryCompanion;

// AUTOINCREMENT makes SQLite give each new row an id above any the table has held, even after
// deletions: with rows 1 to 3 and row 3 deleted, the next is 4. Ordering by id thus follows the
// order of insertion.
const auto &columns() {
    static const TableColumns table{
        TableNames{PendingActionsTable::kName, "PendingActionEntry", {QStringLiteral("id")}},
        column(&E::id, &C::id, "id", "id", "NOT NULL PRIMARY KEY AUTOINCREMENT"),
        column(&E::messageId, &C::messageId, "message_id", "messageId", "NOT NULL"),
        column(&E::roomId, &C::roomId, "room_id", "roomId", "NOT NULL"),
        column(&E::actionType, &C::actionType, "action_type", "actionType", "NOT NULL"),
        column(&E::actionData, &C::actionData, "action_data", "actionData"),
        column(&E::createdAt, &C::createdAt, "created_at", "createdAt", "NOT NULL"),
    };
    return table;
}

} // namespace

QString PendingActionEntry::toString() const {
    return columns().text(*this);
}

// Leaves `id` absent, since a value set there would be used in place of the assigned one.
// `actionData` comes last only to have a default; toColumns() still puts it before `createdAt`, as
// the column list does.
PendingActionEntryCompanion PendingActionEntryCompanion::insert(QString messageId, QString roomId, QString actionType,
                                                                qint64 createdAt,
                                                                ColumnValue<std::optional<QString>> actionData) {
    PendingActionEntryCompanion record;
    record.messageId = std::move(messageId);
    record.roomId = std::move(roomId);
    record.actionType = std::move(actionType);
    record.actionData = std::move(actionData);
    record.createdAt = createdAt;
    return record;
}

SqlColumnValues PendingActionEntryCompanion::toColumns() const {
    return columns().values(*this);
}

QString PendingActionEntryCompanion::toString() const {
    return columns().text(*this);
}

const TableSchema &PendingActionsTable::definition() {
    return columns().schema();
}

PendingActionEntry PendingActionsTable::map(const SqlRow &row, const QString &tablePrefix) {
    return columns().read(row, tablePrefix);
}

} // namespace velorin
