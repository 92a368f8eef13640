/*
 * Converts calendar events to and from JSON and compares them. Writing emits each date as integer
 * milliseconds; reading sends each item through readMilliseconds, which rejects bad values before
 * a QDateTime is made, so one bad date fails the whole event.
 */
#include "models/event_data.h"

#include "core/utils/date_time.h"
#include "models/format_exception.h"
#include "models/json_reader.h"

#include <QHashFunctions>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>

namespace velorin {

namespace {

// The widest range of instants a date-time of the stored forms may hold.
constexpr qint64 kMaxMsFromEpoch = 8'640'000'000'000'000;

qint64 readMilliseconds(const nlohmann::ordered_json &item) {
    qint64 ms = 0;
    // The library counts unsigned numbers as integers too, so they are excluded here and checked
    // on their own below.
    if (item.is_number_integer() && !item.is_number_unsigned()) {
        ms = item.get<qint64>();
    } else if (item.is_number_unsigned()) {
        const auto value = item.get<quint64>();
        // Checked before the cast, since a value above the signed range would turn negative.
        if (value > static_cast<quint64>(kMaxMsFromEpoch))
            throw FormatException(QStringLiteral("An event date is out of range"));
        ms = static_cast<qint64>(value);
    } else if (item.is_number_float()) {
        // Fractions are cut toward zero: 1.9 becomes 1 and -1.9 becomes -1.
        const double value = std::trunc(item.get<double>());
        // Written as a negated <= so that NaN, which fails every comparison, is rejected too. The
        // cast below would be undefined for it.
        if (!(std::fabs(value) <= static_cast<double>(kMaxMsFromEpoch)))
            throw FormatException(QStringLiteral("An event date is out of range"));
        ms = static_cast<qint64>(value);
    } else {
        throw FormatException(QStringLiteral("An event date must be a number"));
    }
    // The signed branch has had no range check yet, so this one covers it.
    if (ms > kMaxMsFromEpoch || ms < -kMaxMsFromEpoch)
        throw FormatException(QStringLiteral("An event date is out of range"));
    return ms;
}

} // namespace

nlohmann::ordered_json EventData::toJson() const {
    auto datesJson = nlohmann::ordered_json::array();
    for (const auto &date : dates) datesJson.push_back(date.toMSecsSinceEpoch());
    // The ordered type keeps "title" ahead of "dates" in the output.
    return nlohmann::ordered_json{{"title", title.toStdString()}, {"dates", datesJson}};
}

EventData EventData::fromJson(const nlohmann::ordered_json &json) {
    const JsonReader reader(json, "An event");
    EventData event;
    event.title = reader.textForm("title").value_or(QString());
    if (const auto *dates = reader.present("dates")) {
        if (!dates->is_array()) throw FormatException(QStringLiteral("The dates of an event must be an array"));
        for (const auto &item : *dates)
            event.dates.append(QDateTime::fromMSecsSinceEpoch(readMilliseconds(item), Qt::LocalTime));
    }
    return event;
}

bool operator==(const EventData &a, const EventData &b) {
    if (a.title != b.title || a.dates.size() != b.dates.size()) return false;
    // Dates are compared place by place, so the same days in another order make a different event.
    for (qsizetype i = 0; i < a.dates.size(); ++i)
        if (!sameDateTime(a.dates[i], b.dates[i])) return false;
    return true;
}

size_t qHash(const EventData &event, size_t seed) {
    return qHashMulti(seed, event.title, event.dates);
}

} // namespace velorin
