#pragma once

#include "data/local/column_codec.h"
#include "data/local/column_value.h"
#include "data/local/database_exception.h"
#include "data/local/sql_row.h"
#include "data/local/sql_table.h"

#include <QString>
#include <QStringList>

#include <tuple>
#include <utility>

namespace velorin {

// One column as its table declares it, with the row field and the record
// slot it fills. The SQL type comes from the field's codec; a column whose
// whole constraint is "NOT NULL" has no default, so an insert must give it;
// a boolean column is a flag: NOT NULL, 0 by default, 0 or 1 only.
template <typename Entry, typename Companion, typename T>
struct Column {
    using Type = T;
    const char *name;
    const char *fieldName;
    const char *constraints;
    T Entry::*field;
    ColumnValue<T> Companion::*slot;
    // Holds key material: text forms leave the field out and the slot redacted.
    bool secret = false;
};

template <typename Entry, typename Companion, typename T>
Column<Entry, Companion, T> column(T Entry::*field, ColumnValue<T> Companion::*slot, const char *name,
                                   const char *fieldName, const char *constraints = "") {
    return {name, fieldName, constraints, field, slot, false};
}

// The record type of a table that has none.
struct NoCompanion {};

template <typename Entry, typename T>
Column<Entry, NoCompanion, T> column(T Entry::*field, const char *name, const char *fieldName,
                                     const char *constraints = "") {
    return {name, fieldName, constraints, field, nullptr, false};
}

template <typename Entry, typename Companion, typename T>
Column<Entry, Companion, T> secretColumn(T Entry::*field, ColumnValue<T> Companion::*slot, const char *name,
                                         const char *fieldName, const char *constraints = "") {
    return {name, fieldName, constraints, field, slot, true};
}

// The names of a table and of its row type, and its primary key.
struct TableNames {
    const char *table;
    const char *entry;
    QStringList primaryKey;
};

// A table's columns, declared once; from them come its schema, the values
// a row or a record binds, the row read from a result and the text forms.
// A record type with a `rowid` slot binds and shows it after the columns.
template <typename Entry, typename Companion, typename... Ts>
class TableColumns {
public:
    explicit TableColumns(TableNames names, Column<Entry, Companion, Ts>... columns);

    const TableSchema &schema() const { return m_schema; }

    // Every column; with `nullToAbsent` the nullable ones that are null are left out.
    SqlColumnValues values(const Entry &entry, bool nullToAbsent) const;
    // The present slots, in column order.
    SqlColumnValues values(const Companion &record) const;
    // Each column from the key `prefix` "." name, or the bare name without a prefix.
    Entry read(const SqlRow &row, const QString &prefix) const;
    // "Type(field: value, …)"; a record shows "absent" for an absent slot.
    QString text(const Entry &entry) const;
    QString text(const Companion &record) const;

private:
    static constexpr bool kHasRowId = requires(const Companion &record) { record.rowid; };

    // Calls `visit(column, definition)` for each column in order.
    template <typename Visit>
    void forEach(Visit &&visit) const {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (visit(std::get<I>(m_columns), m_schema.columns[I]), ...);
        }(std::index_sequence_for<Ts...>{});
    }

    std::tuple<Column<Entry, Companion, Ts>...> m_columns;
    TableSchema m_schema;
    QString m_entryName;
};

template <typename Entry, typename Companion, typename... Ts>
TableColumns<Entry, Companion, Ts...>::TableColumns(TableNames names, Column<Entry, Companion, Ts>... columns)
    : m_columns(columns...), m_entryName(QString::fromLatin1(names.entry)) {
    m_schema.name = QString::fromLatin1(names.table);
    m_schema.primaryKey = names.primaryKey;
    bool inlineKey = false;
    auto declare = [&]<typename T>(const Column<Entry, Companion, T> &column) {
        const QString name = QString::fromLatin1(column.name);
        QString constraints = QString::fromLatin1(column.constraints);
        if constexpr (std::is_same_v<T, bool>)
            constraints = QStringLiteral("NOT NULL DEFAULT 0 CHECK (\"%1\" IN (0, 1))").arg(name);
        inlineKey = inlineKey || constraints.contains(QStringLiteral("PRIMARY KEY"));
        m_schema.columns.push_back({name, QString::fromLatin1(column.fieldName),
                                    QString::fromLatin1(ColumnCodec<T>::kSqlType), constraints,
                                    constraints == QStringLiteral("NOT NULL")});
    };
    (declare(columns), ...);
    if (!inlineKey) {
        QStringList quoted;
        for (const auto &key : names.primaryKey) quoted.append(QLatin1Char('"') + key + QLatin1Char('"'));
        m_schema.tableConstraints = QStringLiteral("PRIMARY KEY (%1)").arg(quoted.join(QStringLiteral(", ")));
    }
}

template <typename Entry, typename Companion, typename... Ts>
SqlColumnValues TableColumns<Entry, Companion, Ts...>::values(const Entry &entry, bool nullToAbsent) const {
    SqlColumnValues values;
    values.reserve(sizeof...(Ts));
    forEach([&](const auto &column, const ColumnDefinition &definition) {
        using T = typename std::remove_cvref_t<decltype(column)>::Type;
        SqlValue value = ColumnCodec<T>::bind(entry.*column.field);
        if (nullToAbsent && isNull(value)) return;
        values.push_back({definition.name, std::move(value)});
    });
    return values;
}

template <typename Entry, typename Companion, typename... Ts>
SqlColumnValues TableColumns<Entry, Companion, Ts...>::values(const Companion &record) const {
    SqlColumnValues values;
    values.reserve(sizeof...(Ts) + 1);
    forEach([&](const auto &column, const ColumnDefinition &definition) {
        using T = typename std::remove_cvref_t<decltype(column)>::Type;
        const auto &slot = record.*column.slot;
        if (slot.present()) values.push_back({definition.name, ColumnCodec<T>::bind(slot.value())});
    });
    if constexpr (kHasRowId) {
        if (record.rowid.present()) values.push_back({QStringLiteral("rowid"), record.rowid.value()});
    }
    return values;
}

template <typename Entry, typename Companion, typename... Ts>
Entry TableColumns<Entry, Companion, Ts...>::read(const SqlRow &row, const QString &prefix) const {
    Entry entry;
    int position = 0;
    forEach([&](const auto &column, const ColumnDefinition &definition) {
        using T = typename std::remove_cvref_t<decltype(column)>::Type;
        const QString key = prefix.isEmpty() ? definition.name : columnKey(prefix, definition.name);
        const SqlValue *value = row.find(key, position++);
        if (!value) throw DatabaseException(QStringLiteral("The result has no column %1.").arg(key));
        entry.*column.field = ColumnCodec<T>::read(*value, key);
    });
    return entry;
}

template <typename Entry, typename Companion, typename... Ts>
QString TableColumns<Entry, Companion, Ts...>::text(const Entry &entry) const {
    QStringList fields;
    forEach([&](const auto &column, const ColumnDefinition &definition) {
        using T = typename std::remove_cvref_t<decltype(column)>::Type;
        if (!column.secret)
            fields.append(definition.fieldName + QStringLiteral(": ") + ColumnCodec<T>::text(entry.*column.field));
    });
    return m_entryName + QLatin1Char('(') + fields.join(QStringLiteral(", ")) + QLatin1Char(')');
}

template <typename Entry, typename Companion, typename... Ts>
QString TableColumns<Entry, Companion, Ts...>::text(const Companion &record) const {
    QStringList parts;
    auto show = [&](const QString &fieldName, const QString &value) {
        parts.append(fieldName + QStringLiteral(": ") + value);
    };
    forEach([&](const auto &column, const ColumnDefinition &definition) {
        using T = typename std::remove_cvref_t<decltype(column)>::Type;
        const auto &slot = record.*column.slot;
        if (!slot.present()) show(definition.fieldName, QStringLiteral("absent"));
        else if (column.secret) show(definition.fieldName, QStringLiteral("<redacted>"));
        else show(definition.fieldName, ColumnCodec<T>::text(slot.value()));
    });
    if constexpr (kHasRowId) {
        show(QStringLiteral("rowid"),
             record.rowid.present() ? QString::number(record.rowid.value()) : QStringLiteral("absent"));
    }
    return m_entryName + QStringLiteral("Companion(") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

} // namespace velorin
