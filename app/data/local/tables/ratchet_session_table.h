#pragma once

#include "data/local/column_value.h"
#include "data/local/sql_table.h"

#include <QString>

#include <optional>

namespace velorin {

class SqlRow;

// One Double Ratchet session with a peer device.
struct RatchetSessionEntry {
    QString address;
    QString state;
    qint64 version = 0;
    std::optional<QString> pendingInitialHeader;
    qint64 updatedAt = 0;

    bool operator==(const RatchetSessionEntry &) const = default;
    // Leaves the state out: it holds the session's private keys.
    QString toString() const;
};

struct RatchetSessionEntryCompanion {
    ColumnValue<QString> address;
    ColumnValue<QString> state;
    ColumnValue<qint64> version;
    ColumnValue<std::optional<QString>> pendingInitialHeader;
    ColumnValue<qint64> updatedAt;
    ColumnValue<qint64> rowid;

    // A first save: version 1.
    static RatchetSessionEntryCompanion insert(QString address, QString state, qint64 updatedAt,
                                               ColumnValue<std::optional<QString>> pendingInitialHeader = {});

    SqlColumnValues toColumns() const;
    // Shows only whether a state is present, never the state.
    QString toString() const;
};

class RatchetSessionsTable {
public:
    static constexpr const char *kName = "ratchet_sessions";
    static const TableSchema &definition();

    static RatchetSessionEntry map(const SqlRow &row, const QString &tablePrefix = {});
};

} // namespace velorin
