/*
 * Translates domain values to column text and back. Statuses, reactions and samples each have a
 * format of their own, while polls, events and locations share the two payload templates and
 * differ only in type and logged name. JSON text is parsed by parseJson, which turns the library's
 * parse error into a FormatException; the reactions let it escape to the reader, and the payloads
 * catch it and answer none.
 */
#include "data/local/converters.h"

#include "core/utils/log.h"
#include "core/utils/real_text.h"
#include "models/event_data.h"
#include "models/format_exception.h"
#include "models/location_data.h"
#include "models/poll_data.h"
#include "models/reactions_map.h"

#include <QStringList>

#include <nlohmann/json.hpp>

namespace velorin {

namespace {

// Parse failures are told by position only: the library's own message quotes
// the text it read, which may be part of a user's poll or event.
nlohmann::ordered_json parseJson(const QString &text) {
    try {
        return nlohmann::ordered_json::parse(text.toStdString());
    } catch (const nlohmann::ordered_json::parse_error &e) {
        // The position counts bytes of the UTF-8 text, not characters: an é before the error
        // counts as two.
        throw FormatException(QStringLiteral("Invalid JSON at byte %1").arg(e.byte));
    }
}

template <typename Payload>
std::optional<QString> payloadToSql(const std::optional<Payload> &payload) {
    if (!payload) return std::nullopt;
    return QString::fromStdString(payload->toJson().dump());
}

template <typename Payload>
std::optional<Payload> payloadFromSql(const std::optional<QString> &text, const char *converterName) {
    // An empty text would fail to parse and be logged as damage; here it is none without a log
    // line.
    if (!text || text->isEmpty() || *text == QLatin1String("null")) return std::nullopt;
    // Covers fromJson as well as the parsing, so an exception about a single field costs only this
    // payload.
    try {
        const auto json = parseJson(*text);
        // Valid JSON of another kind, such as [1,2], is none too, but is not logged.
        if (!json.is_object()) return std::nullopt;
        return Payload::fromJson(json);
    } catch (const std::exception &e) {
        logTagged("[Velorin]") << QStringLiteral("%1 error:").arg(QLatin1String(converterName))
                               << QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

} // namespace

QString MessageStatusConverter::toSql(MessageStatus status) {
    return status.name();
}

MessageStatus MessageStatusConverter::fromSql(const QString &text) {
    return MessageStatus::fromName(text);
}

std::optional<QString> MessageStatusConverter::toSqlOrNull(std::optional<MessageStatus> status) {
    if (!status) return std::nullopt;
    return toSql(*status);
}

std::optional<MessageStatus> MessageStatusConverter::fromSqlOrNull(const std::optional<QString> &text) {
    if (!text) return std::nullopt;
    // Only NULL is none: an empty text goes on to fromSql and comes out as a status.
    return fromSql(*text);
}

QString ReactionsMapConverter::toSql(const ReactionsMap &reactions) {
    // Made an object from the start: a default JSON value would print null for an empty map, which
    // fromSql refuses.
    auto json = nlohmann::ordered_json::object();
    for (const auto &[user, reaction] : reactions) json[user.toStdString()] = reaction.toStdString();
    return QString::fromStdString(json.dump());
}

ReactionsMap ReactionsMapConverter::fromSql(const QString &text) {
    ReactionsMap reactions;
    if (text.isEmpty()) return reactions;
    const auto json = parseJson(text);
    if (!json.is_object()) throw FormatException(QStringLiteral("Reactions must be a JSON object"));
    for (const auto &[user, reaction] : json.items()) {
        // One bad entry rejects the whole map: {"a":"x","b":1} throws although the first reaction
        // is readable.
        if (!reaction.is_string()) throw FormatException(QStringLiteral("A reaction must be a text"));
        reactions.set(QString::fromStdString(user), QString::fromStdString(reaction.get<std::string>()));
    }
    return reactions;
}

std::optional<QString> AudioSamplesConverter::toSql(const std::optional<QList<double>> &samples) {
    if (!samples) return std::nullopt;
    QStringList pieces;
    pieces.reserve(samples->size());
    for (const double sample : *samples) pieces.append(shortestRealText(sample));
    return pieces.join(QLatin1Char(','));
}

std::optional<QList<double>> AudioSamplesConverter::fromSql(const std::optional<QString> &text) {
    if (!text || text->isEmpty()) return std::nullopt;
    QList<double> samples;
    // Dropped pieces leave no gap: 0.5,x,0.25 gives two samples. Where no piece is a number the
    // result is an empty list, not none.
    for (const auto &piece : text->split(QLatin1Char(',')))
        if (const auto sample = parseReal(piece)) samples.append(*sample);
    return samples;
}

std::optional<QString> PollDataConverter::toSql(const std::optional<PollData> &poll) {
    return payloadToSql(poll);
}

std::optional<PollData> PollDataConverter::fromSql(const std::optional<QString> &text) {
    // The payload type has to be named, since it appears only in the template's return type.
    return payloadFromSql<PollData>(text, "PollDataConverter");
}

std::optional<QString> EventDataConverter::toSql(const std::optional<EventData> &event) {
    return payloadToSql(event);
}

std::optional<EventData> EventDataConverter::fromSql(const std::optional<QString> &text) {
    return payloadFromSql<EventData>(text, "EventDataConverter");
}

std::optional<QString> LocationDataConverter::toSql(const std::optional<LocationData> &location) {
    return payloadToSql(location);
}

std::optional<LocationData> LocationDataConverter::fromSql(const std::optional<QString> &text) {
    return payloadFromSql<LocationData>(text, "LocationDataConverter");
}

} // namespace velorin
