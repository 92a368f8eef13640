#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace velorin {

// One value bound to or read from a statement: NULL, INTEGER, REAL, TEXT or BLOB.
using SqlValue = std::variant<std::monostate, qint64, double, QString, QByteArray>;
using SqlValues = std::vector<SqlValue>;

inline bool isNull(const SqlValue &value) {
    return std::holds_alternative<std::monostate>(value);
}

inline SqlValue sqlBool(bool value) {
    return SqlValue(qint64(value ? 1 : 0));
}

inline SqlValue sqlText(const std::optional<QString> &value) {
    return value ? SqlValue(*value) : SqlValue();
}

inline SqlValue sqlInteger(const std::optional<qint64> &value) {
    return value ? SqlValue(*value) : SqlValue();
}

// A column name with the value a write gives it; lists keep column order.
struct SqlColumnValue {
    QString column;
    SqlValue value;
};
using SqlColumnValues = std::vector<SqlColumnValue>;

} // namespace velorin
