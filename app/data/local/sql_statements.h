#pragma once

#include "data/local/sql_value.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velorin {

class SqlConnection;

// Statement builders over trusted table and column names; every value is
// bound as a parameter. Each write marks its table changed when it changed
// rows, so watched queries of the table run again, and runs in a transaction
// that takes the write lock first: a plain statement that would upgrade a
// read lock can fail at once with "database is locked" when another
// connection writes, instead of waiting.

enum class InsertConflict { Fail, Replace, Ignore };

// The new row's id; none when an ignored conflict kept the old row.
std::optional<qint64> insertRow(SqlConnection &connection, const QString &table, const SqlColumnValues &values,
                                InsertConflict conflict = InsertConflict::Fail);

// Sets `values` on the rows matching `where`; answers the rows changed.
int updateRows(SqlConnection &connection, const QString &table, const SqlColumnValues &values, const QString &where,
               const SqlValues &whereBindings);

int deleteRows(SqlConnection &connection, const QString &table, const QString &where = {},
               const SqlValues &whereBindings = {});

// Updates the row with the same primary key to exactly the present values,
// or inserts a new row when there is none; answers the row id. One
// transaction: the library has no upsert clause.
qint64 insertOrUpdateRow(SqlConnection &connection, const QString &table, const SqlColumnValues &values,
                         const QStringList &primaryKey);

} // namespace velorin
