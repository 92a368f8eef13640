#pragma once

#include "models/message_status.h"

#include <QList>
#include <QString>

#include <optional>

namespace velorin {

class ReactionsMap;
struct PollData;
struct EventData;
struct LocationData;

// Turn the domain values that the messages and contacts tables keep in text
// columns into column text and back. Pure functions; none means NULL.

struct MessageStatusConverter {
    // The value's name.
    static QString toSql(MessageStatus status);
    // Any text that is no value name reads as `sent`.
    static MessageStatus fromSql(const QString &text);

    // The nullable column: NULL is no status and back.
    static std::optional<QString> toSqlOrNull(std::optional<MessageStatus> status);
    static std::optional<MessageStatus> fromSqlOrNull(const std::optional<QString> &text);
};

struct ReactionsMapConverter {
    // Compact JSON object in the map's order; "{}" when empty.
    static QString toSql(const ReactionsMap &reactions);
    // The empty text is an empty map. Anything but a JSON object of texts
    // raises `FormatException`: the row cannot be read.
    static ReactionsMap fromSql(const QString &text);
};

struct AudioSamplesConverter {
    // The reals joined with "," in their shortest exact form.
    static std::optional<QString> toSql(const std::optional<QList<double>> &samples);
    // NULL and "" are none; pieces that are no number are dropped.
    static std::optional<QList<double>> fromSql(const std::optional<QString> &text);
};

// The three payload converters store compact JSON. A column they cannot read
// is logged and reads as none: a damaged payload must not hide its message.
struct PollDataConverter {
    static std::optional<QString> toSql(const std::optional<PollData> &poll);
    static std::optional<PollData> fromSql(const std::optional<QString> &text);
};

struct EventDataConverter {
    static std::optional<QString> toSql(const std::optional<EventData> &event);
    static std::optional<EventData> fromSql(const std::optional<QString> &text);
};

struct LocationDataConverter {
    static std::optional<QString> toSql(const std::optional<LocationData> &location);
    static std::optional<LocationData> fromSql(const std::optional<QString> &text);
};

} // namespace velorin
