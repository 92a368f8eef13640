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
//
// A table may have a watch key: the column whose value names the rows a
// watcher follows (the messages of one chat share `chat_id`). A write that
// knows the keys of the rows it changed wakes only their watchers; any
// other wakes every watcher of the table.

enum class InsertConflict { Fail, Replace, Ignore };

// Rows of one table written in one job. The statement text of a list of
// columns is built once, not per row, and the connection keeps it prepared.
class RowWriter {
public:
    RowWriter(SqlConnection &connection, QString table, QStringList primaryKey = {}, QString watchKey = {});

    // The new row's id; none when an ignored conflict kept the old row.
    std::optional<qint64> insert(const SqlColumnValues &values, InsertConflict conflict = InsertConflict::Fail);

    // Sets exactly the present values on the row with the same primary key,
    // or inserts a new row when there is none; answers the row id. A new row
    // costs one statement: the insert is tried first, and only when the key
    // is taken is the stored row looked up and updated.
    qint64 insertOrUpdate(const SqlColumnValues &values);

private:
    // The text of a statement for one list of columns.
    struct Sql {
        QStringList columns;
        QString text;
    };
    const QString &insertSql(const SqlColumnValues &values, InsertConflict conflict);
    const QString &updateSql(const SqlColumnValues &values);
    // The stored row's id (and watch key) by primary key.
    const QString &storedRowSql();
    std::optional<QString> watchKeyOf(const SqlColumnValues &values) const;
    void markChanged(const std::optional<QString> &key);

    SqlConnection &m_connection;
    QString m_table;
    QStringList m_primaryKey;
    QString m_watchKey;
    Sql m_inserts[3];
    Sql m_update;
    QString m_storedRow;
};

// One row; see RowWriter.
std::optional<qint64> insertRow(SqlConnection &connection, const QString &table, const SqlColumnValues &values,
                                InsertConflict conflict = InsertConflict::Fail);
qint64 insertOrUpdateRow(SqlConnection &connection, const QString &table, const SqlColumnValues &values,
                         const QStringList &primaryKey);

// Sets `values` on the rows matching `where`; answers the rows changed.
// `watchKey` is the key all of those rows share, when the caller knows it.
int updateRows(SqlConnection &connection, const QString &table, const SqlColumnValues &values, const QString &where,
               const SqlValues &whereBindings, const std::optional<QString> &watchKey = std::nullopt);

int deleteRows(SqlConnection &connection, const QString &table, const QString &where = {},
               const SqlValues &whereBindings = {}, const std::optional<QString> &watchKey = std::nullopt);

} // namespace velorin
