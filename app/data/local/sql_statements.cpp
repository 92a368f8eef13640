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

bool sameColumns(const QStringList &columns, const SqlColumnValues &values) {
    if (columns.size() != qsizetype(values.size())) return false;
    for (qsizetype i = 0; i < columns.size(); ++i)
        if (columns[i] != values[std::size_t(i)].column) return false;
    return true;
}

QStringList columnsOf(const SqlColumnValues &values) {
    QStringList columns;
    columns.reserve(qsizetype(values.size()));
    for (const auto &value : values) columns.append(value.column);
    return columns;
}

void markChanged(SqlConnection &connection, const QString &table, const std::optional<QString> &watchKey) {
    if (watchKey) connection.markChanged(table, *watchKey);
    else connection.markChanged(table);
}

} // namespace

RowWriter::RowWriter(SqlConnection &connection, QString table, QStringList primaryKey, QString watchKey)
    : m_connection(connection), m_table(std::move(table)), m_primaryKey(std::move(primaryKey)),
      m_watchKey(std::move(watchKey)) {}

const QString &RowWriter::insertSql(const SqlColumnValues &values, InsertConflict conflict) {
    auto &sql = m_inserts[int(conflict)];
    if (!sql.text.isEmpty() && sameColumns(sql.columns, values)) return sql.text;
    QString verb = QStringLiteral("INSERT");
    if (conflict == InsertConflict::Replace) verb = QStringLiteral("INSERT OR REPLACE");
    if (conflict == InsertConflict::Ignore) verb = QStringLiteral("INSERT OR IGNORE");
    sql.columns = columnsOf(values);
    if (values.empty()) {
        sql.text = QStringLiteral("%1 INTO %2 DEFAULT VALUES").arg(verb, quoted(m_table));
        return sql.text;
    }
    QStringList names;
    QStringList marks;
    for (const auto &column : sql.columns) {
        names.append(quoted(column));
        marks.append(QStringLiteral("?"));
    }
    sql.text = QStringLiteral("%1 INTO %2 (%3) VALUES (%4)")
                   .arg(verb, quoted(m_table), names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    return sql.text;
}

const QString &RowWriter::updateSql(const SqlColumnValues &values) {
    if (!m_update.text.isEmpty() && sameColumns(m_update.columns, values)) return m_update.text;
    m_update.columns = columnsOf(values);
    QStringList assignments;
    for (const auto &column : m_update.columns) assignments.append(quoted(column) + QStringLiteral(" = ?"));
    m_update.text = QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?")
                        .arg(quoted(m_table), assignments.join(QStringLiteral(", ")));
    return m_update.text;
}

const QString &RowWriter::storedRowSql() {
    if (!m_storedRow.isEmpty()) return m_storedRow;
    QStringList conditions;
    for (const auto &column : m_primaryKey) conditions.append(quoted(column) + QStringLiteral(" = ?"));
    m_storedRow = QStringLiteral("SELECT rowid%1 FROM %2 WHERE %3")
                      .arg(m_watchKey.isEmpty() ? QString() : QStringLiteral(", ") + quoted(m_watchKey),
                           quoted(m_table), conditions.join(QStringLiteral(" AND ")));
    return m_storedRow;
}

std::optional<QString> RowWriter::watchKeyOf(const SqlColumnValues &values) const {
    if (m_watchKey.isEmpty()) return std::nullopt;
    const auto *value = valueOf(values, m_watchKey);
    if (!value || !std::holds_alternative<QString>(*value)) return std::nullopt;
    return std::get<QString>(*value);
}

void RowWriter::markChanged(const std::optional<QString> &key) {
    velorin::markChanged(m_connection, m_table, key);
}

std::optional<qint64> RowWriter::insert(const SqlColumnValues &values, InsertConflict conflict) {
    const QString &sql = insertSql(values, conflict);
    return atomically(m_connection, [&]() -> std::optional<qint64> {
        if (m_connection.execute(sql, values, {}) == 0) return std::nullopt;
        // A replaced row may have had another key.
        markChanged(conflict == InsertConflict::Replace ? std::nullopt : watchKeyOf(values));
        return m_connection.lastInsertRowId();
    });
}

qint64 RowWriter::insertOrUpdate(const SqlColumnValues &values) {
    SqlValues keyBindings;
    for (const auto &column : m_primaryKey) {
        const auto *value = valueOf(values, column);
        if (!value) throw DatabaseException(QStringLiteral("The record for %1 has no %2.").arg(m_table, column));
        keyBindings.push_back(*value);
    }
    return atomically(m_connection, [&] {
        if (m_connection.execute(insertSql(values, InsertConflict::Ignore), values, {}) > 0) {
            markChanged(watchKeyOf(values));
            return m_connection.lastInsertRowId();
        }
        const auto stored = m_connection.queryFirst(storedRowSql(), keyBindings);
        if (!stored) {
            // Another constraint refused the row: the plain insert raises its error.
            m_connection.execute(insertSql(values, InsertConflict::Fail), values, {});
            markChanged(watchKeyOf(values));
            return m_connection.lastInsertRowId();
        }
        const qint64 rowId = std::get<qint64>(stored->at(0));
        m_connection.execute(updateSql(values), values, {rowId});
        if (m_watchKey.isEmpty()) {
            markChanged(std::nullopt);
        } else {
            // The row may have moved: the watchers of both keys see it.
            markChanged(stored->optionalText(m_watchKey));
            if (valueOf(values, m_watchKey)) markChanged(watchKeyOf(values));
        }
        return rowId;
    });
}

std::optional<qint64> insertRow(SqlConnection &connection, const QString &table, const SqlColumnValues &values,
                                InsertConflict conflict) {
    return RowWriter(connection, table).insert(values, conflict);
}

qint64 insertOrUpdateRow(SqlConnection &connection, const QString &table, const SqlColumnValues &values,
                         const QStringList &primaryKey) {
    return RowWriter(connection, table, primaryKey).insertOrUpdate(values);
}

int updateRows(SqlConnection &connection, const QString &table, const SqlColumnValues &values, const QString &where,
               const SqlValues &whereBindings, const std::optional<QString> &watchKey) {
    if (values.empty()) return 0;
    QStringList assignments;
    for (const auto &value : values) assignments.append(quoted(value.column) + QStringLiteral(" = ?"));
    QString sql = QStringLiteral("UPDATE %1 SET %2").arg(quoted(table), assignments.join(QStringLiteral(", ")));
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
    return atomically(connection, [&] {
        const int changed = connection.execute(sql, values, whereBindings);
        if (changed > 0) markChanged(connection, table, watchKey);
        return changed;
    });
}

int deleteRows(SqlConnection &connection, const QString &table, const QString &where, const SqlValues &whereBindings,
               const std::optional<QString> &watchKey) {
    QString sql = QStringLiteral("DELETE FROM %1").arg(quoted(table));
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
    return atomically(connection, [&] {
        const int changed = connection.execute(sql, whereBindings);
        if (changed > 0) markChanged(connection, table, watchKey);
        return changed;
    });
}

} // namespace velorin
