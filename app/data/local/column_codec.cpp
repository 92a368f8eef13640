/*
 * Moves field values between their C++ types and the SQLite cells that hold them, for the codecs
 * not written inline in the header. A read first takes text or an integer out of the cell, handing
 * on the column name for the error, and lets a converter interpret it where the type has one. A
 * bind runs that converter and wraps its result. Nullable converted columns pass through an
 * optional text both ways, which keeps NULL and none paired.
 */
#include "data/local/column_codec.h"

#include "data/local/converters.h"
#include "data/local/sql_row.h"
#include "models/event_data.h"
#include "models/location_data.h"
#include "models/poll_data.h"
#include "models/reactions_map.h"

namespace velorin {

QString ColumnCodec<QString>::read(const SqlValue &value, const QString &column) {
    return textOf(value, column);
}

qint64 ColumnCodec<qint64>::read(const SqlValue &value, const QString &column) {
    return integerOf(value, column);
}

bool ColumnCodec<bool>::read(const SqlValue &value, const QString &column) {
    return integerOf(value, column) != 0;
}

QString ColumnCodec<bool>::text(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

SqlValue ColumnCodec<QDateTime>::bind(const QDateTime &value) {
    // Integer division drops the milliseconds: 1700000000999 ms is stored as 1700000000. It cuts
    // toward zero, so 1500 ms before the epoch becomes -1, not -2.
    return value.toMSecsSinceEpoch() / 1000;
}

QDateTime ColumnCodec<QDateTime>::read(const SqlValue &value, const QString &column) {
    // What was cut on binding does not return, so a field may differ from its stored copy by less
    // than a second.
    return QDateTime::fromSecsSinceEpoch(integerOf(value, column));
}

QString ColumnCodec<QDateTime>::text(const QDateTime &value) {
    return value.toString(Qt::ISODate);
}

SqlValue ColumnCodec<MessageStatus>::bind(MessageStatus value) {
    return MessageStatusConverter::toSql(value);
}

MessageStatus ColumnCodec<MessageStatus>::read(const SqlValue &value, const QString &column) {
    return MessageStatusConverter::fromSql(textOf(value, column));
}

SqlValue ColumnCodec<ReactionsMap>::bind(const ReactionsMap &value) {
    return ReactionsMapConverter::toSql(value);
}

ReactionsMap ColumnCodec<ReactionsMap>::read(const SqlValue &value, const QString &column) {
    // A text that is no JSON object of strings throws from here and the read fails, whereas the
    // payload codecs below answer none.
    return ReactionsMapConverter::fromSql(textOf(value, column));
}

QString ColumnCodec<ReactionsMap>::text(const ReactionsMap &value) {
    return ReactionsMapConverter::toSql(value);
}

SqlValue ColumnCodec<std::optional<MessageStatus>>::bind(std::optional<MessageStatus> value) {
    return sqlText(MessageStatusConverter::toSqlOrNull(value));
}

std::optional<MessageStatus> ColumnCodec<std::optional<MessageStatus>>::read(const SqlValue &value,
                                                                             const QString &column) {
    return MessageStatusConverter::fromSqlOrNull(optionalTextOf(value, column));
}

QString ColumnCodec<std::optional<MessageStatus>>::text(std::optional<MessageStatus> value) {
    return value ? value->name() : QStringLiteral("null");
}

namespace {

// The text form of a converted nullable column: its stored text, "null" for none.
QString storedText(const std::optional<QString> &text) {
    // None and a stored text of null print alike, so this form is for people to read and not for
    // parsing back.
    return text.value_or(QStringLiteral("null"));
}

} // namespace

SqlValue ColumnCodec<std::optional<QList<double>>>::bind(const std::optional<QList<double>> &value) {
    // An empty list becomes an empty text, which reads back as none: the column does not keep the
    // two apart.
    return sqlText(AudioSamplesConverter::toSql(value));
}

std::optional<QList<double>> ColumnCodec<std::optional<QList<double>>>::read(const SqlValue &value,
                                                                             const QString &column) {
    return AudioSamplesConverter::fromSql(optionalTextOf(value, column));
}

QString ColumnCodec<std::optional<QList<double>>>::text(const std::optional<QList<double>> &value) {
    return storedText(AudioSamplesConverter::toSql(value));
}

SqlValue ColumnCodec<std::optional<PollData>>::bind(const std::optional<PollData> &value) {
    return sqlText(PollDataConverter::toSql(value));
}

std::optional<PollData> ColumnCodec<std::optional<PollData>>::read(const SqlValue &value, const QString &column) {
    // An empty text is none here just as NULL is; the general optional codec would hand it on to
    // the inner type's codec.
    return PollDataConverter::fromSql(optionalTextOf(value, column));
}

QString ColumnCodec<std::optional<PollData>>::text(const std::optional<PollData> &value) {
    return storedText(PollDataConverter::toSql(value));
}

SqlValue ColumnCodec<std::optional<EventData>>::bind(const std::optional<EventData> &value) {
    return sqlText(EventDataConverter::toSql(value));
}

std::optional<EventData> ColumnCodec<std::optional<EventData>>::read(const SqlValue &value, const QString &column) {
    return EventDataConverter::fromSql(optionalTextOf(value, column));
}

QString ColumnCodec<std::optional<EventData>>::text(const std::optional<EventData> &value) {
    return storedText(EventDataConverter::toSql(value));
}

SqlValue ColumnCodec<std::optional<LocationData>>::bind(const std::optional<LocationData> &value) {
    return sqlText(LocationDataConverter::toSql(value));
}

std::optional<LocationData> ColumnCodec<std::optional<LocationData>>::read(const SqlValue &value,
                                                                           const QString &column) {
    return LocationDataConverter::fromSql(optionalTextOf(value, column));
}

QString ColumnCodec<std::optional<LocationData>>::text(const std::optional<LocationData> &value) {
    // Goes through the same converter as bind, so the diagnostic text matches what is stored.
    return storedText(LocationDataConverter::toSql(value));
}

} // namespace velorin
