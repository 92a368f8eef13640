/*
 * Ties ratchet session rows to their C++ types through one column table, so the schema, reading,
 * writing and the text forms all follow the same list. For a write, a companion is filled and
 * toColumns turns it into column values; map goes the other way, from a result row to an entry.
 * The state column is declared secret in that table, and both toString methods rely on this to
 * keep it out of their text.
 */
#include "data/local/tables/ratchet_session_table.h"

#include "data/local/table_columns.h"

namespace velorin {

namespace {

using E = RatchetSessionEntry;
using C = RatchetSessionEntryCompanion;

// Built on the first call and shared by all later ones; a new column needs its line here and a
// member in both structs.
const auto &columns() {
    static const TableColumns table{
        TableNames{RatchetSessionsTable::kName, "RatchetSessionEntry", {QStringLiteral("address")}},
        column(&E::address, &C::address, "address", "address", "NOT NULL"),
        secretColumn(&E::state, &C::state, "state", "state", "NOT NULL"),
        column(&E::version, &C::version, "version", "version", "NOT NULL DEFAULT 0"),
        column(&E::pendingInitialHeader, &C::pendingInitialHeader, "pending_initial_header", "pendingInitialHeader"),
        column(&E::updatedAt, &C::updatedAt, "updated_at", "updatedAt", "NOT NULL"),
    };
    return table;
}

} // namespace

QString RatchetSessionEntry::toString() const {
    return columns().text(*this);
}

RatchetSessionEntryCompanion RatchetSessionEntryCompanion::insert(QString address, QString state, qint64 updatedAt,
                                                                  ColumnValue<std::optional<QString>> pendingInitialHeader) {
    RatchetSessionEntryCompanion record;
    record.address = std::move(address);
    record.state = std::move(state);
    // Set explicitly because the column's own default is 0: a row inserted without a version would
    // start there.
    record.version = qint64(1);
    record.pendingInitialHeader = std::move(pendingInitialHeader);
    record.updatedAt = updatedAt;
    return record;
}

SqlColumnValues RatchetSessionEntryCompanion::toColumns() const {
    return columns().values(*this);
}

QString RatchetSessionEntryCompanion::toString() const {
    return columns().text(*this);
}

const TableSchema &RatchetSessionsTable::definition() {
    return columns().schema();
}

RatchetSessionEntry RatchetSessionsTable::map(const SqlRow &row, const QString &tablePrefix) {
    return columns().read(row, tablePrefix);
}

} // namespace velorin
