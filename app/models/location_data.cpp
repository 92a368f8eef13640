#include "models/location_data.h"

#include "core/utils/real_text.h"
#include "models/format_exception.h"
#include "models/json_reader.h"

#include <QHashFunctions>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <limits>

namespace velorin {

namespace {

constexpr double kMaxLatitude = 90;
constexpr double kMaxLongitude = 180;

// A text that names a number but no finite real: "nan", "inf" or
// "infinity" in any case and with any sign, or digits past a real's range.
bool namesNoFiniteReal(const QString &text) {
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?(nan|inf|infinity|(\\d+\\.?\\d*|\\.\\d+)(e[+-]?\\d+)?)\\s*$"),
                                           QRegularExpression::CaseInsensitiveOption);
    return number.match(text).hasMatch();
}

// A text that is no number at all reads as 0; one that names a number
// without a finite value reads as not a number, which no range takes.
double readDegrees(const JsonReader &reader, const char *key, const char *fallbackKey) {
    const auto *value = reader.present(key);
    if (!value) value = reader.present(fallbackKey);
    if (!value) return 0;
    if (value->is_number()) return value->get<double>();
    if (!value->is_string()) return 0;
    const QString text = QString::fromStdString(value->get<std::string>());
    if (const auto real = parseReal(text)) return *real;
    return namesNoFiniteReal(text) ? std::numeric_limits<double>::quiet_NaN() : 0;
}

} // namespace

nlohmann::ordered_json LocationData::toJson() const {
    nlohmann::ordered_json json{{"lat", lat}, {"lng", lng}};
    if (addr) json["addr"] = addr->toStdString();
    return json;
}

LocationData LocationData::fromJson(const nlohmann::ordered_json &json) {
    const JsonReader reader(json, "A location");
    LocationData location;
    location.lat = readDegrees(reader, "lat", "latitude");
    location.lng = readDegrees(reader, "lng", "longitude");
    location.addr = reader.textForm("addr");
    if (!location.addr) location.addr = reader.textForm("address");
    return location;
}

void LocationData::checkRange() const {
    // Written as "within" so that a NaN, which compares false, is refused.
    const bool latitudeFits = lat >= -kMaxLatitude && lat <= kMaxLatitude;
    const bool longitudeFits = lng >= -kMaxLongitude && lng <= kMaxLongitude;
    if (!latitudeFits || !longitudeFits)
        throw FormatException(QStringLiteral("A location lies outside the globe's degrees."));
}

size_t qHash(const LocationData &location, size_t seed) {
    return qHashMulti(seed, location.lat, location.lng, location.addr.value_or(QString()), location.addr.has_value());
}

} // namespace velorin
