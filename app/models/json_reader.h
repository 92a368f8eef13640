#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace velorin {

// The one way JSON objects are read field by field, from the wire and from
// storage alike. Absent and null are alike; numbers are truncated toward zero
// and clamped to 64 bits; a value of another kind than the getter asks for
// raises `FormatException`, so an object is never half-understood by
// guessing. Failures name the object and the field, never the value: frames
// carry message content and records key material. The reader refers to the
// object it was given, which must outlive it.
class JsonReader {
public:
    // `what` names the object in failures. Raises `FormatException` unless
    // `object` is a JSON object.
    explicit JsonReader(const nlohmann::ordered_json &object, std::string_view what = "frame");

    std::optional<QString> text(std::string_view key) const;
    QString textOrEmpty(std::string_view key) const;
    QString requiredText(std::string_view key) const;

    std::optional<qint64> number(std::string_view key) const;
    qint64 numberOrZero(std::string_view key) const;
    qint64 requiredNumber(std::string_view key) const;

    std::optional<bool> flag(std::string_view key) const;
    bool flagOrFalse(std::string_view key) const;

    // A nested object, named by its key in failures.
    std::optional<JsonReader> object(std::string_view key) const;
    JsonReader requiredObject(std::string_view key) const;
    // The array under `key`, or null when absent.
    const nlohmann::ordered_json *list(std::string_view key) const;

    // For fields that take any kind. `present`: the value unless it is
    // missing or null; `textForm`: its text form by `jsonText`; `value`: the
    // value as sent (a JSON null included), or null when the key is missing.
    const nlohmann::ordered_json *present(std::string_view key) const;
    std::optional<QString> textForm(std::string_view key) const;
    const nlohmann::ordered_json *value(std::string_view key) const;
    // Whether the key is there at all, even with a null value.
    bool has(std::string_view key) const;

    const nlohmann::ordered_json &json() const { return *m_object; }

    // A JSON number as an integer by the same rule as `number`; raises
    // `FormatException` for anything else.
    static qint64 integerOf(const nlohmann::ordered_json &value);

private:
    [[noreturn]] void wrongKind(std::string_view key, const char *expected) const;

    const nlohmann::ordered_json *m_object;
    std::string m_what;
};

// The text form of a JSON value: a text as it is, numbers in decimal (reals as
// `shortestRealText`), "true"/"false", "null", arrays and objects as compact
// JSON.
QString jsonText(const nlohmann::ordered_json &value);

} // namespace velorin
