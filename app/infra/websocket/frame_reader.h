#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string_view>

namespace velorin {

// The one way incoming frames are read, field by field. Absent and null are
// alike; numbers are truncated to integers; a value of another kind than the
// getter asks for raises `FormatException`, so a frame is never half-understood
// by guessing. The reader refers to the object it was given, which must
// outlive it.
class FrameReader {
public:
    // Raises `FormatException` unless `frame` is an object.
    explicit FrameReader(const nlohmann::ordered_json &frame);

    std::optional<QString> text(std::string_view key) const;
    QString textOrEmpty(std::string_view key) const;

    // Fractions are cut toward zero; values beyond 64 bits are clamped.
    std::optional<qint64> number(std::string_view key) const;
    qint64 numberOrZero(std::string_view key) const;

    std::optional<bool> flag(std::string_view key) const;
    bool flagOrFalse(std::string_view key) const;

    std::optional<FrameReader> object(std::string_view key) const;
    // The array under `key`, or null when absent.
    const nlohmann::ordered_json *list(std::string_view key) const;

    // For fields whose handler takes any kind: the value as sent (a JSON null
    // included), or null when the key is missing.
    const nlohmann::ordered_json *value(std::string_view key) const;
    // Whether the key is present at all, even with a null value.
    bool has(std::string_view key) const;

    const nlohmann::ordered_json &json() const { return *m_frame; }

    // A JSON number as an integer by the same rule as `number`; raises
    // `FormatException` for anything else.
    static qint64 integerOf(const nlohmann::ordered_json &value);

private:
    // The value under `key` unless it is missing or null.
    const nlohmann::ordered_json *present(std::string_view key) const;

    const nlohmann::ordered_json *m_frame;
};

} // namespace velorin
