#pragma once

#include "data/local/column_value.h"
#include "data/local/sql_table.h"

#include <QString>

#include <optional>

namespace velorin {

class SqlRow;

// A chat action whose sending failed, kept until it has been sent.
struct PendingActionEntry {
    qint64 id = 0;
    QString messageId;
    QString roomId;
    QString actionType;
    std::optional<QString> actionData;
    qint64 createdAt = 0;

    bool operator==(const PendingActionEntry &) const = default;
    QString toString() const;
};

struct PendingActionEntryCompanion {
    ColumnValue<qint64> id;
    ColumnValue<QString> messageId;
    ColumnValue<QString> roomId;
    ColumnValue<QString> actionType;
    ColumnValue<std::optional<QString>> actionData;
    ColumnValue<qint64> createdAt;

    // The record of a new action: the database assigns the id.
    static PendingActionEntryCompanion insert(QString messageId, QString roomId, QString actionType, qint64 createdAt,
                                              ColumnValue<std::optional<QString>> actionData = {});

    // The present slots, in column order, as they are bound.
    SqlColumnValues toColumns() const;
    QString toString() const;
};

class PendingActionsTable {
public:
    static constexpr const char *kName = "pending_actions";
    static const TableSchema &definition();

    static PendingActionEntry map(const SqlRow &row, const QString &tablePrefix = {});
};

} // namespace velorin
