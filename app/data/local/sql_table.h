#pragma once

#include "data/local/sql_value.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace velorin {

class AppDatabase;

// One column as the schema declares it.
struct ColumnDefinition {
    QString name;      // SQL name
    QString fieldName; // name of the row field
    QString type;      // TEXT or INTEGER
    QString constraints;
    bool requiredOnInsert = false;

    // The column as it appears in CREATE TABLE and ALTER TABLE … ADD COLUMN.
    QString sql() const;

    // A flag: INTEGER 0 or 1, defaulting to 0.
    static ColumnDefinition boolean(const QString &name, const QString &fieldName);
};

// The static description of one table: what creates it and what an insert needs.
struct TableSchema {
    QString name;
    std::vector<ColumnDefinition> columns;
    QStringList primaryKey;
    // Appended after the columns, e.g. a composite primary key.
    QString tableConstraints;

    QString createStatement() const;
    QString addColumnStatement(const QString &column) const;
    const ColumnDefinition &column(const QString &name) const;
    // Refuses a write before any statement runs: on insert every column
    // required on insert must be among `columns`.
    void checkWrite(const SqlColumnValues &columns, bool isInserting) const;
};

// An index that queries of a table need: "CREATE INDEX IF NOT EXISTS", the
// name, then `definition` ("ON table (columns)", maybe with "WHERE …").
struct IndexDefinition {
    QString name;
    QString definition;

    QString createStatement() const;
};

// A table of one database object, possibly under an alias. Two definitions
// are equal when they describe the same table under the same name for the
// same database object.
class TableDefinition {
public:
    TableDefinition(const TableSchema &schema, const AppDatabase *database, QString alias = {});

    const QString &actualTableName() const { return m_schema->name; }
    const QString &aliasName() const { return m_alias.isEmpty() ? m_schema->name : m_alias; }
    const std::vector<ColumnDefinition> &columns() const { return m_schema->columns; }
    const QStringList &primaryKey() const { return m_schema->primaryKey; }
    const TableSchema &schema() const { return *m_schema; }
    const AppDatabase *database() const { return m_database; }

    bool operator==(const TableDefinition &other) const;

private:
    const TableSchema *m_schema;
    const AppDatabase *m_database;
    QString m_alias;
};

} // namespace velorin
