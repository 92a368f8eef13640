#pragma once

#include "data/local/sql_value.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace velorin {

// One column as the schema declares it.
struct ColumnDefinition {
    QString name;      // SQL name
    QString fieldName; // name of the row field
    QString type;      // TEXT or INTEGER
    QString constraints;
    bool requiredOnInsert = false;

    // The column as it appears in CREATE TABLE and ALTER TABLE … ADD COLUMN.
    QString sql() const;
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
    // Refuses an insert before any statement runs: every column required on
    // insert must be among `values` (the record's, or a row's with its nulls
    // left out). An update is never refused for a missing column.
    void checkInsert(const SqlColumnValues &values) const;
};

// An index that queries of a table need: "CREATE INDEX IF NOT EXISTS", the
// name, then `definition` ("ON table (columns)", maybe with "WHERE …").
// `table` and `reads` (every column its key and condition name) let an
// opening build it only on a table that has them all: a file whose table
// lacks one could never build it, and must still open.
struct IndexDefinition {
    QString name;
    QString table;
    QStringList reads;
    QString definition;

    QString createStatement() const;
};

} // namespace velorin
