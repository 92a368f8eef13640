#pragma once

#include "data/local/sql_value.h"
#include "models/message_status.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace velorin {

class ReactionsMap;
struct PollData;
struct EventData;
struct LocationData;

// How a field type is kept in its column: the SQL type, the value bound for
// a field, the field read back from a stored value (`column` names it when
// the value cannot be read) and the field in a diagnostic text form. The
// converted types use the converters of `converters.h`.
template <typename T>
struct ColumnCodec;

template <>
struct ColumnCodec<QString> {
    static constexpr const char *kSqlType = "TEXT";
    static SqlValue bind(const QString &value) { return value; }
    static QString read(const SqlValue &value, const QString &column);
    static QString text(const QString &value) { return value; }
};

template <>
struct ColumnCodec<qint64> {
    static constexpr const char *kSqlType = "INTEGER";
    static SqlValue bind(qint64 value) { return value; }
    static qint64 read(const SqlValue &value, const QString &column);
    static QString text(qint64 value) { return QString::number(value); }
};

// INTEGER 0 or 1; any other integer reads as true.
template <>
struct ColumnCodec<bool> {
    static constexpr const char *kSqlType = "INTEGER";
    static SqlValue bind(bool value) { return sqlBool(value); }
    static bool read(const SqlValue &value, const QString &column);
    static QString text(bool value);
};

// Whole seconds since the epoch, read back as local time.
template <>
struct ColumnCodec<QDateTime> {
    static constexpr const char *kSqlType = "INTEGER";
    static SqlValue bind(const QDateTime &value);
    static QDateTime read(const SqlValue &value, const QString &column);
    static QString text(const QDateTime &value);
};

// The value's name.
template <>
struct ColumnCodec<MessageStatus> {
    static constexpr const char *kSqlType = "TEXT";
    static SqlValue bind(MessageStatus value);
    static MessageStatus read(const SqlValue &value, const QString &column);
    static QString text(MessageStatus value) { return value.name(); }
};

template <>
struct ColumnCodec<ReactionsMap> {
    static constexpr const char *kSqlType = "TEXT";
    static SqlValue bind(const ReactionsMap &value);
    static ReactionsMap read(const SqlValue &value, const QString &column);
    static QString text(const ReactionsMap &value);
};

// A nullable column of a type kept as above: NULL is none.
template <typename T>
struct ColumnCodec<std::optional<T>> {
    static constexpr const char *kSqlType = ColumnCodec<T>::kSqlType;
    static SqlValue bind(const std::optional<T> &value) { return value ? ColumnCodec<T>::bind(*value) : SqlValue(); }
    static std::optional<T> read(const SqlValue &value, const QString &column) {
        if (isNull(value)) return std::nullopt;
        return ColumnCodec<T>::read(value, column);
    }
    static QString text(const std::optional<T> &value) {
        return value ? ColumnCodec<T>::text(*value) : QStringLiteral("null");
    }
};

// NULL is no status.
template <>
struct ColumnCodec<std::optional<MessageStatus>> {
    static constexpr const char *kSqlType = "TEXT";
    static SqlValue bind(std::optional<MessageStatus> value);
    static std::optional<MessageStatus> read(const SqlValue &value, const QString &column);
    static QString text(std::optional<MessageStatus> value);
};

// The nullable columns whose converters read NULL themselves.
template <>
struct ColumnCodec<std::optional<QList<double>>> {
    static constexpr const char *kSqlType = "TEXT";
    static SqlValue bind(const std::optional<QList<double>> &value);
    static std::optional<QList<double>> read(const SqlValue &value, const QString &column);
    static QString text(const std::optional<QList<double>> &value);
};

template <>
struct ColumnCodec<std::optional<PollData>> {
    static constexpr const char *kSqlType = "TEXT";
    static SqlValue bind(const std::optional<PollData> &value);
    static std::optional<PollData> read(const SqlValue &value, const QString &column);
    static QString text(const std::optional<PollData> &value);
};

template <>
struct ColumnCodec<std::optional<EventData>> {
    static constexpr const char *kSqlType = "TEXT";
    static SqlValue bind(const std::optional<EventData> &value);
    static std::optional<EventData> read(const SqlValue &value, const QString &column);
    static QString text(const std::optional<EventData> &value);
};

template <>
struct ColumnCodec<std::optional<LocationData>> {
    static constexpr const char *kSqlType = "TEXT";
    static SqlValue bind(const std::optional<LocationData> &value);
    static std::optional<LocationData> read(const SqlValue &value, const QString &column);
    static QString text(const std::optional<LocationData> &value);
};

} // namespace velorin
