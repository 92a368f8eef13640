#include "data/local/sql_statements.h"

#include "data/local/database_exception.h"
#include "data/local/sql_connection.h"

namespace velorin {

namespace {

QString quoted(const QString &name) {
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// A statement inside a caller's transaction needs none of its own: the
// caller holds the write lock and rolls everything back on failure.
template <typename Body>
auto atomically(SqlConnection &connection, Body body) {
    if (connection.inTransaction()) return body();
    return connection.transaction(body);
}

const SqlValue *valueOf(const SqlColumnValues &values, const QString &column) {
    for (const auto &value : values)
        if (value.column == column) return &value.value;
    return nullptr;
}

} // namespace

std::optional<qint64> insertRow(SqlConnection &connection, const QString &table, const SqlColumnValues &values,
                                InsertConflict conflict) {
    QString verb = QStringLiteral("INSERT");
    if (conflict == InsertConflict::Replace) verb = QStringLiteral("INSERT OR REPLACE");
    if (conflict == InsertConflict::Ignore) verb = QStringLiteral("INSERT OR IGNORE");
    QString sql;
    SqlValues bindings;
    if (values.empty()) {
        sql = QStringLiteral("%1 INTO %2 DEFAULT VALUES").arg(verb, quoted(table));
    } else {
        QStringList columns;
        QStringList marks;
        for (const auto &value : values) {
            columns.append(quoted(value.column));
            marks.append(QStringLiteral("?"));
            bindings.push_back(value.value);
        }
        sql = QStringLiteral("%1 INTO %2 (%3) VALUES (%4)")
                  .arg(verb, quoted(table), columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    }
    return atomically(connection, [&]() -> std::optional<qint64> {
        if (connection.execute(sql, bindings) == 0) return std::nullopt;
        connection.markChanged(table);
        return connection.lastInsertRowId();
    });
}

int updateRows(SqlConnection &connection, const QString &table, const SqlColumnValues &values, const QString &where,
               const SqlValues &whereBindings) {
    if (values.empty()) return 0;
    QStringList assignments;
    SqlValues bindings;
    for (const auto &value : values) {
        assignments.append(quoted(value.column) + QStringLiteral(" = ?"));
        bindings.push_back(value.value);
    }
    bindings.insert(bindings.end(), whereBindings.begin(), whereBindings.end());
    QString sql = QStringLiteral("UPDATE %1 SET %2").arg(quoted(table), assignments.join(QStringLiteral(", ")));
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
    return atomically(connection, [&] {
        const int changed = connection.execute(sql, bindings);
        if (changed > 0) connection.markChanged(table);
        return changed;
    });
}

int deleteRows(SqlConnection &connection, const QString &table, const QString &where, const SqlValues &whereBindings) {
    QString sql = QStringLiteral("DELETE FROM %1").arg(quoted(table));
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
    return atomically(connection, [&] {
        const int changed = connection.execute(sql, whereBindings);
        if (changed > 0) connection.markChanged(table);
        return changed;
    });
}

qint64 insertOrUpdateRow(SqlConnection &connection, const QString &table, const SqlColumnValues &values,
                         const QStringList &primaryKey) {
    QStringList conditions;
    SqlValues keyBindings;
    for (const auto &column : primaryKey) {
        const auto *value = valueOf(values, column);
        if (!value) throw DatabaseException(QStringLiteral("The record for %1 has no %2.").arg(table, column));
        conditions.append(quoted(column) + QStringLiteral(" = ?"));
        keyBindings.push_back(*value);
    }
    const QString where = conditions.join(QStringLiteral(" AND "));
    return atomically(connection, [&] {
        if (updateRows(connection, table, values, where, keyBindings) > 0) {
            const auto rowId = connection.queryValue(
                QStringLiteral("SELECT rowid FROM %1 WHERE %2").arg(quoted(table), where), keyBindings);
            return std::get<qint64>(rowId);
        }
        return *insertRow(connection, table, values);
    });
}

} // namespace velorin
