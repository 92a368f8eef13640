#include "core/crypto/json_fields.h"

#include "models/format_exception.h"
#include "models/json_values.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace velorin {

namespace {

qint64 truncatedToInteger(const nlohmann::ordered_json &value) {
    constexpr auto kMax = std::numeric_limits<qint64>::max();
    constexpr auto kMin = std::numeric_limits<qint64>::min();
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        return unsignedValue > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<qint64>(unsignedValue);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    const double truncated = std::trunc(value.get<double>());
    if (truncated >= 9223372036854775808.0) return kMax;
    if (truncated <= static_cast<double>(kMin)) return kMin;
    return static_cast<qint64>(truncated);
}

} // namespace

JsonFields::JsonFields(const nlohmann::ordered_json &object, const char *what) : m_object(&object), m_what(what) {
    requireJsonObject(object, what);
}

const nlohmann::ordered_json *JsonFields::present(const char *key) const {
    return jsonMember(*m_object, key);
}

void JsonFields::fail(const char *key, const char *expected) const {
    throw FormatException(QStringLiteral("%1: \"%2\" must be %3")
                              .arg(QLatin1String(m_what), QLatin1String(key), QLatin1String(expected)));
}

QString JsonFields::text(const char *key) const {
    auto value = optionalText(key);
    if (!value) fail(key, "a text");
    return *value;
}

std::optional<QString> JsonFields::optionalText(const char *key) const {
    const auto *value = present(key);
    if (!value) return std::nullopt;
    if (!value->is_string()) fail(key, "a text");
    return QString::fromStdString(value->get_ref<const std::string &>());
}

qint64 JsonFields::number(const char *key) const {
    const auto value = optionalNumber(key);
    if (!value) fail(key, "a number");
    return *value;
}

std::optional<qint64> JsonFields::optionalNumber(const char *key) const {
    const auto *value = present(key);
    if (!value) return std::nullopt;
    if (!value->is_number()) fail(key, "a number");
    return truncatedToInteger(*value);
}

const nlohmann::ordered_json &JsonFields::object(const char *key) const {
    const auto *value = optionalObject(key);
    if (!value) fail(key, "an object");
    return *value;
}

const nlohmann::ordered_json *JsonFields::optionalObject(const char *key) const {
    const auto *value = present(key);
    if (value && !value->is_object()) fail(key, "an object");
    return value;
}

} // namespace velorin
