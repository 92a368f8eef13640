/*
 * Gives typed access to one copied result row: a column name is resolved to a value, which the
 * free functions then convert or reject. The SqlRow readers go through require(), so an absent
 * column raises an error even in the optional reads, which answer none only for NULL. The
 * non-optional conversions build on the optional ones and add the NULL check.
 */
#include "data/local/sql_row.h"

#include "data/local/database_exception.h"

namespace velorin {

// The two lists run in parallel: name i belongs to value i, and find() relies on equal lengths.
SqlRow::SqlRow(std::shared_ptr<const QStringList> columnNames, std::vector<SqlValue> values)
    : m_columnNames(std::move(columnNames)), m_values(std::move(values)) {}

const SqlValue *SqlRow::find(const QString &column, int position) const {
    // The expected position counts only if the name there matches. With columns id and name,
    // asking for "name" at 1 hits directly, while at 0 it falls back to the search and still finds
    // 1. Among equal names the search takes the first.
    if (position >= 0 && position < size() && m_columnNames->at(position) == column)
        return &m_values[std::size_t(position)];
    const auto index = m_columnNames->indexOf(column);
    return index < 0 ? nullptr : &m_values[std::size_t(index)];
}

const SqlValue &SqlRow::require(const QString &column) const {
    const auto *value = find(column);
    if (!value) throw DatabaseException(QStringLiteral("The result has no column %1.").arg(column));
    return *value;
}

QString SqlRow::text(const QString &column) const {
    return textOf(require(column), column);
}

std::optional<QString> SqlRow::optionalText(const QString &column) const {
    return optionalTextOf(require(column), column);
}

qint64 SqlRow::integer(const QString &column) const {
    return integerOf(require(column), column);
}

std::optional<qint64> SqlRow::optionalInteger(const QString &column) const {
    return optionalIntegerOf(require(column), column);
}

// Numbers are turned into text and blobs read as UTF-8, so nothing here throws for a wrong kind
// and the column name goes unused.
std::optional<QString> optionalTextOf(const SqlValue &value, const QString &) {
    if (isNull(value)) return std::nullopt;
    if (const auto *text = std::get_if<QString>(&value)) return *text;
    if (const auto *number = std::get_if<qint64>(&value)) return QString::number(*number);
    // 17 significant digits are enough to get the same double back; 0.1 becomes
    // "0.10000000000000001".
    if (const auto *real = std::get_if<double>(&value)) return QString::number(*real, 'g', 17);
    return QString::fromUtf8(std::get<QByteArray>(value));
}

QString textOf(const SqlValue &value, const QString &column) {
    auto text = optionalTextOf(value, column);
    if (!text) throw DatabaseException(QStringLiteral("Column %1 holds NULL where a value is required.").arg(column));
    return *text;
}

std::optional<qint64> optionalIntegerOf(const SqlValue &value, const QString &column) {
    if (isNull(value)) return std::nullopt;
    if (const auto *number = std::get_if<qint64>(&value)) return *number;
    // The fraction is cut toward zero: 2.9 gives 2 and -2.9 gives -2. Text is not parsed, so even
    // "42" raises the error below, as does a blob.
    if (const auto *real = std::get_if<double>(&value)) return qint64(*real);
    throw DatabaseException(QStringLiteral("Column %1 holds text where an integer is required.").arg(column));
}

qint64 integerOf(const SqlValue &value, const QString &column) {
    auto number = optionalIntegerOf(value, column);
    if (!number) throw DatabaseException(QStringLiteral("Column %1 holds NULL where a value is required.").arg(column));
    return *number;
}

} // namespace velorin
