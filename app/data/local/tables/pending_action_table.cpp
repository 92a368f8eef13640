#include "data/local/tables/pending_action_table.h"

#include "data/local/entry_text.h"
#include "data/local/sql_row.h"

namespace velorin {

QString PendingActionEntry::toString() const {
    return EntryText(QStringLiteral("PendingActionEntry"))
        .add(QStringLiteral("id"), id)
        .add(QStringLiteral("messageId"), messageId)
        .add(QStringLiteral("roomId"), roomId)
        .add(QStringLiteral("actionType"), actionType)
        .add(QStringLiteral("actionData"), actionData)
        .add(QStringLiteral("createdAt"), createdAt)
        .text();
}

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
    SqlColumnValues values;
    if (id.present()) values.push_back({QStringLiteral("id"), id.value()});
    if (messageId.present()) values.push_back({QStringLiteral("message_id"), messageId.value()});
    if (roomId.present()) values.push_back({QStringLiteral("room_id"), roomId.value()});
    if (actionType.present()) values.push_back({QStringLiteral("action_type"), actionType.value()});
    if (actionData.present()) values.push_back({QStringLiteral("action_data"), sqlText(actionData.value())});
    if (createdAt.present()) values.push_back({QStringLiteral("created_at"), createdAt.value()});
    return values;
}

QString PendingActionEntryCompanion::toString() const {
    return EntryText(QStringLiteral("PendingActionEntryCompanion"))
        .add(QStringLiteral("id"), id)
        .add(QStringLiteral("messageId"), messageId)
        .add(QStringLiteral("roomId"), roomId)
        .add(QStringLiteral("actionType"), actionType)
        .add(QStringLiteral("actionData"), actionData)
        .add(QStringLiteral("createdAt"), createdAt)
        .text();
}

const TableSchema &PendingActionsTable::definition() {
    static const TableSchema schema{
        QString::fromLatin1(kName),
        {
            {QStringLiteral("id"), QStringLiteral("id"), QStringLiteral("INTEGER"),
             QStringLiteral("NOT NULL PRIMARY KEY AUTOINCREMENT"), false},
            {QStringLiteral("message_id"), QStringLiteral("messageId"), QStringLiteral("TEXT"), QStringLiteral("NOT NULL"), true},
            {QStringLiteral("room_id"), QStringLiteral("roomId"), QStringLiteral("TEXT"), QStringLiteral("NOT NULL"), true},
            {QStringLiteral("action_type"), QStringLiteral("actionType"), QStringLiteral("TEXT"), QStringLiteral("NOT NULL"), true},
            {QStringLiteral("action_data"), QStringLiteral("actionData"), QStringLiteral("TEXT"), QString(), false},
            {QStringLiteral("created_at"), QStringLiteral("createdAt"), QStringLiteral("INTEGER"), QStringLiteral("NOT NULL"), true},
        },
        {QStringLiteral("id")},
        QString(),
    };
    return schema;
}

PendingActionsTable::PendingActionsTable(const AppDatabase *database, QString alias)
    : TableDefinition(definition(), database, std::move(alias)) {}

PendingActionsTable PendingActionsTable::createAlias(QString alias) const {
    return PendingActionsTable(database(), std::move(alias));
}

PendingActionEntry PendingActionsTable::map(const SqlRow &row, const QString &tablePrefix) const {
    return PendingActionEntry{
        row.integer(columnKey(tablePrefix, QStringLiteral("id"))),
        row.text(columnKey(tablePrefix, QStringLiteral("message_id"))),
        row.text(columnKey(tablePrefix, QStringLiteral("room_id"))),
        row.text(columnKey(tablePrefix, QStringLiteral("action_type"))),
        row.optionalText(columnKey(tablePrefix, QStringLiteral("action_data"))),
        row.integer(columnKey(tablePrefix, QStringLiteral("created_at"))),
    };
}

void PendingActionsTable::validateIntegrity(const PendingActionEntryCompanion &record, bool isInserting) const {
    schema().checkWrite(record.toColumns(), isInserting);
}

} // namespace velorin
