#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velorin {

// Reads the JSON forms of the session records. Absent and null are alike,
// numbers are truncated to integers, and a required value that is missing or
// of another kind raises `FormatException` naming the field, never its value
// (these records hold key material). Refers to the object it was given.
class JsonFields {
public:
    // Raises `FormatException` unless `object` is a JSON object.
    JsonFields(const nlohmann::ordered_json &object, const char *what);

    QString text(const char *key) const;
    std::optional<QString> optionalText(const char *key) const;
    qint64 number(const char *key) const;
    std::optional<qint64> optionalNumber(const char *key) const;
    const nlohmann::ordered_json &object(const char *key) const;
    const nlohmann::ordered_json *optionalObject(const char *key) const;

private:
    const nlohmann::ordered_json *present(const char *key) const;
    [[noreturn]] void fail(const char *key, const char *expected) const;

    const nlohmann::ordered_json *m_object;
    const char *m_what;
};

} // namespace velorin
