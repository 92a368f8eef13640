#include "data/local/sql_table.h"

#include "data/local/database_exception.h"

namespace velorin {

QString ColumnDefinition::sql() const {
    QString text = QLatin1Char('"') + name + QStringLiteral("\" ") + type;
    if (!constraints.isEmpty()) text += QLatin1Char(' ') + constraints;
    return text;
}

QString TableSchema::createStatement() const {
    QStringList parts;
    for (const auto &column : columns) parts.append(column.sql());
    if (!tableConstraints.isEmpty()) parts.append(tableConstraints);
    return QStringLiteral("CREATE TABLE IF NOT EXISTS \"%1\" (%2);").arg(name, parts.join(QStringLiteral(", ")));
}

QString TableSchema::addColumnStatement(const QString &columnName) const {
    return QStringLiteral("ALTER TABLE \"%1\" ADD COLUMN %2;").arg(name, column(columnName).sql());
}

const ColumnDefinition &TableSchema::column(const QString &columnName) const {
    for (const auto &column : columns)
        if (column.name == columnName) return column;
    throw DatabaseException(QStringLiteral("Table %1 has no column %2.").arg(name, columnName));
}

void TableSchema::checkInsert(const SqlColumnValues &values) const {
    QStringList problems;
    for (const auto &column : columns) {
        if (!column.requiredOnInsert) continue;
        const bool given = std::any_of(values.begin(), values.end(),
                                       [&](const SqlColumnValue &value) { return value.column == column.name; });
        if (!given) problems.append(column.fieldName + QStringLiteral(": required, but missing"));
    }
    if (!problems.isEmpty()) throw InvalidDataException(name, problems);
}

QString IndexDefinition::createStatement() const {
    return QStringLiteral("CREATE INDEX IF NOT EXISTS ") + name + QLatin1Char(' ') + definition;
}

} // namespace velorin
