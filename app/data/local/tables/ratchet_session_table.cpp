#include "data/local/tables/ratchet_session_table.h"

#include "data/local/entry_text.h"
#include "data/local/sql_row.h"

namespace velorin {

QString RatchetSessionEntry::toString() const {
    return EntryText(QStringLiteral("RatchetSessionEntry"))
        .add(QStringLiteral("address"), address)
        .addRedacted(QStringLiteral("state"), state)
        .add(QStringLiteral("version"), version)
        .add(QStringLiteral("pendingInitialHeader"), pendingInitialHeader)
        .add(QStringLiteral("updatedAt"), updatedAt)
        .text();
}

RatchetSessionEntryCompanion RatchetSessionEntryCompanion::insert(QString address, QString state, qint64 updatedAt,
                                                                  ColumnValue<std::optional<QString>> pendingInitialHeader) {
    RatchetSessionEntryCompanion record;
    record.address = std::move(address);
    record.state = std::move(state);
    record.version = qint64(1);
    record.pendingInitialHeader = std::move(pendingInitialHeader);
    record.updatedAt = updatedAt;
    return record;
}

SqlColumnValues RatchetSessionEntryCompanion::toColumns() const {
    SqlColumnValues values;
    if (address.present()) values.push_back({QStringLiteral("address"), address.value()});
    if (state.present()) values.push_back({QStringLiteral("state"), state.value()});
    if (version.present()) values.push_back({QStringLiteral("version"), version.value()});
    if (pendingInitialHeader.present())
        values.push_back({QStringLiteral("pending_initial_header"), sqlText(pendingInitialHeader.value())});
    if (updatedAt.present()) values.push_back({QStringLiteral("updated_at"), updatedAt.value()});
    if (rowid.present()) values.push_back({QStringLiteral("rowid"), rowid.value()});
    return values;
}

QString RatchetSessionEntryCompanion::toString() const {
    return EntryText(QStringLiteral("RatchetSessionEntryCompanion"))
        .add(QStringLiteral("address"), address)
        .addRedacted(QStringLiteral("state"), state)
        .add(QStringLiteral("version"), version)
        .add(QStringLiteral("pendingInitialHeader"), pendingInitialHeader)
        .add(QStringLiteral("updatedAt"), updatedAt)
        .add(QStringLiteral("rowid"), rowid)
        .text();
}

const TableSchema &RatchetSessionsTable::definition() {
    static const TableSchema schema{
        QString::fromLatin1(kName),
        {
            {QStringLiteral("address"), QStringLiteral("address"), QStringLiteral("TEXT"), QStringLiteral("NOT NULL"), true},
            {QStringLiteral("state"), QStringLiteral("state"), QStringLiteral("TEXT"), QStringLiteral("NOT NULL"), true},
            {QStringLiteral("version"), QStringLiteral("version"), QStringLiteral("INTEGER"),
             QStringLiteral("NOT NULL DEFAULT 0"), false},
            {QStringLiteral("pending_initial_header"), QStringLiteral("pendingInitialHeader"), QStringLiteral("TEXT"), {}, false},
            {QStringLiteral("updated_at"), QStringLiteral("updatedAt"), QStringLiteral("INTEGER"), QStringLiteral("NOT NULL"), true},
        },
        {QStringLiteral("address")},
        QStringLiteral("PRIMARY KEY (\"address\")"),
    };
    return schema;
}

RatchetSessionsTable::RatchetSessionsTable(const AppDatabase *database, QString alias)
    : TableDefinition(definition(), database, std::move(alias)) {}

RatchetSessionsTable RatchetSessionsTable::createAlias(QString alias) const {
    return RatchetSessionsTable(database(), std::move(alias));
}

RatchetSessionEntry RatchetSessionsTable::map(const SqlRow &row, const QString &tablePrefix) const {
    return RatchetSessionEntry{
        row.text(columnKey(tablePrefix, QStringLiteral("address"))),
        row.text(columnKey(tablePrefix, QStringLiteral("state"))),
        row.integer(columnKey(tablePrefix, QStringLiteral("version"))),
        row.optionalText(columnKey(tablePrefix, QStringLiteral("pending_initial_header"))),
        row.integer(columnKey(tablePrefix, QStringLiteral("updated_at"))),
    };
}

void RatchetSessionsTable::validateIntegrity(const RatchetSessionEntryCompanion &record, bool isInserting) const {
    schema().checkWrite(record.toColumns(), isInserting);
}

} // namespace velorin
