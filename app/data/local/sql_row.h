#pragma once

#include "data/local/sql_value.h"

#include <QStringList>

#include <memory>

namespace velorin {

// One result row. Values are found by position or by column name; a joined
// query names its columns "prefix.column".
class SqlRow {
public:
    SqlRow(std::shared_ptr<const QStringList> columnNames, std::vector<SqlValue> values);

    int size() const { return int(m_values.size()); }
    const SqlValue &at(int index) const { return m_values.at(std::size_t(index)); }
    const QStringList &columnNames() const { return *m_columnNames; }
    // Null when the row has no column of that name. `position` is where
    // the column is expected (a whole row read in column order), tried first.
    const SqlValue *find(const QString &column, int position = -1) const;

    // Typed reads by column name; a missing column, a NULL where a value is
    // needed or a value of another kind raise DatabaseException.
    QString text(const QString &column) const;
    std::optional<QString> optionalText(const QString &column) const;
    qint64 integer(const QString &column) const;
    std::optional<qint64> optionalInteger(const QString &column) const;

private:
    const SqlValue &require(const QString &column) const;

    std::shared_ptr<const QStringList> m_columnNames;
    std::vector<SqlValue> m_values;
};

// Typed reads of one value; `column` names it when it is a NULL where a
// value is needed or a value of another kind (DatabaseException).
std::optional<QString> optionalTextOf(const SqlValue &value, const QString &column);
QString textOf(const SqlValue &value, const QString &column);
std::optional<qint64> optionalIntegerOf(const SqlValue &value, const QString &column);
qint64 integerOf(const SqlValue &value, const QString &column);

// The key of a column in a result row: the bare name, or "prefix.name".
inline QString columnKey(const QString &prefix, const QString &column) {
    return prefix.isEmpty() ? column : prefix + QLatin1Char('.') + column;
}

} // namespace velorin
