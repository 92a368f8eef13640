#pragma once

#include "data/local/column_value.h"
#include "data/local/sql_table.h"

#include <QString>

#include <optional>

namespace velorin {

class SqlRow;

// One of this device's own prekeys, with its private key.
struct LocalPrekeyEntry {
    QString kind;
    qint64 keyId = 0;
    QString publicKey;
    QString privateKey;
    std::optional<QString> signature;
    qint64 createdAt = 0;

    bool operator==(const LocalPrekeyEntry &) const = default;
    // Leaves the private key out.
    QString toString() const;
};

struct LocalPrekeyEntryCompanion {
    ColumnValue<QString> kind;
    ColumnValue<qint64> keyId;
    ColumnValue<QString> publicKey;
    ColumnValue<QString> privateKey;
    ColumnValue<std::optional<QString>> signature;
    ColumnValue<qint64> createdAt;
    ColumnValue<qint64> rowid;

    static LocalPrekeyEntryCompanion insert(QString kind, qint64 keyId, QString publicKey, QString privateKey,
                                            qint64 createdAt, ColumnValue<std::optional<QString>> signature = {});

    SqlColumnValues toColumns() const;
    // Shows only whether a private key is present, never the key.
    QString toString() const;
};

class LocalPrekeysTable {
public:
    static constexpr const char *kName = "local_prekeys";
    static const TableSchema &definition();

    static LocalPrekeyEntry map(const SqlRow &row, const QString &tablePrefix = {});
};

} // namespace velorin
