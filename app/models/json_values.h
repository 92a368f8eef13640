#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <optional>

namespace velorin {

// Readers of the tolerant JSON forms of the message payloads.

// The member `key` of `object`, or null when it is absent or JSON null.
const nlohmann::ordered_json *jsonMember(const nlohmann::ordered_json &object, const char *key);

// The text form of a JSON value: a text as it is, numbers in decimal (reals
// as `shortestRealText`), "true"/"false", "null", arrays and objects as
// compact JSON.
QString jsonText(const nlohmann::ordered_json &value);

// The text form of `object[key]`, or none when it is absent or null.
std::optional<QString> jsonTextMember(const nlohmann::ordered_json &object, const char *key);

// A JSON number as a whole number: truncated toward zero, clamped to the
// 64-bit range. `value` must be a number.
qint64 jsonInteger(const nlohmann::ordered_json &value);

// Raises `FormatException` unless `value` is a JSON object.
void requireJsonObject(const nlohmann::ordered_json &value, const char *what);

} // namespace velorin
