#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QDateTime>
#include <QList>
#include <QString>

namespace velorin {

// A calendar event a message carries: one date-time per day of the event.
struct EventData {
    QString title;
    QList<QDateTime> dates;

    // {"title", "dates"}, the dates as integer milliseconds since the epoch.
    nlohmann::ordered_json toJson() const;
    // Tolerant of missing keys; dates read back as local time. A "dates"
    // value that is not an array, an item that is not a number or one beyond
    // ±8.64e15 ms raises `FormatException`.
    static EventData fromJson(const nlohmann::ordered_json &json);

    // Dates compare by instant and by local or UTC.
    friend bool operator==(const EventData &a, const EventData &b);
};

size_t qHash(const EventData &event, size_t seed = 0);

} // namespace velorin
