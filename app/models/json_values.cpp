/*
 * Free functions that read loosely typed JSON without a reader object. `jsonMember` finds a field
 * and treats a missing one, a null and a non-object parent alike; `jsonTextMember` passes what it
 * finds to `jsonText`. `jsonInteger` and `requireJsonObject` work on a value the caller already
 * holds.
 */
#include "models/json_values.h"

#include "core/utils/real_text.h"
#include "models/format_exception.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>

namespace velorin {

const nlohmann::ordered_json *jsonMember(const nlohmann::ordered_json &object, const char *key) {
    // A parent that is a list, a text or null counts as having no members, so callers can look
    // into a value of unknown kind.
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

QString jsonText(const nlohmann::ordered_json &value) {
    switch (value.type()) {
    case nlohmann::ordered_json::value_t::string:
        return QString::fromStdString(value.get_ref<const std::string &>());
    case nlohmann::ordered_json::value_t::number_integer:
        return QString::number(value.get<qint64>());
    case nlohmann::ordered_json::value_t::number_unsigned:
        return QString::number(value.get<quint64>());
    case nlohmann::ordered_json::value_t::number_float:
        return shortestRealText(value.get<double>());
    case nlohmann::ordered_json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case nlohmann::ordered_json::value_t::null:
        return QStringLiteral("null");
    default:
        return QString::fromStdString(value.dump());
    }
}

std::optional<QString> jsonTextMember(const nlohmann::ordered_json &object, const char *key) {
    const auto *member = jsonMember(object, key);
    if (!member) return std::nullopt;
    return jsonText(*member);
}

void requireJsonObject(const nlohmann::ordered_json &value, const char *what) {
    if (!value.is_object())
        throw FormatException(QStringLiteral("%1 must be a JSON object").arg(QLatin1String(what)));
}

// The caller checks that the value is a number. The unsigned test comes before the integer test,
// which is also true for unsigned values: 9223372036854775808 is caught here and clamped to
// 9223372036854775807 instead of turning negative.
qint64 jsonInteger(const nlohmann::ordered_json &value) {
    constexpr auto kMax = std::numeric_limits<qint64>::max();
    constexpr auto kMin = std::numeric_limits<qint64>::min();
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        return unsignedValue > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<qint64>(unsignedValue);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    const double truncated = std::trunc(value.get<double>());
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (truncated >= 9223372036854775808.0) return kMax;
    // The bound is exactly -2^63 as a double, so whatever passes both tests fits the cast.
    if (truncated <= static_cast<double>(kMin)) return kMin;
    return static_cast<qint64>(truncated);
}

} // namespace velorin
