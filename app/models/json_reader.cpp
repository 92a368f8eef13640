/*
 * Reads JSON objects field by field and turns each field into a Qt value or a `FormatException`.
 * The constructor admits only an object, so the getters can search it without checking again.
 * `value` finds a key, `present` turns a null into a missing one, and the typed getters build on
 * `present` by checking the kind before converting. The forms with a default or a requirement wrap
 * the optional ones, so the kind check for a field is written once. Nothing is copied from the
 * document until a getter converts it.
 */
#include "models/json_reader.h"

#include "core/utils/real_text.h"
#include "models/format_exception.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>

namespace velorin {

namespace {

QString qStringOf(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Unsigned has to be tested first, because the library's `is_number_integer` is also true for
// unsigned numbers and a value past the signed range would then wrap to a negative one. For
// example 18446744073709551615 gives 9223372036854775807, and the real -2.7 gives -2.
qint64 truncatedInteger(const nlohmann::ordered_json &number) {
    constexpr auto kMax = std::numeric_limits<qint64>::max();
    constexpr auto kMin = std::numeric_limits<qint64>::min();
    if (number.is_number_unsigned()) {
        const auto unsignedValue = number.get<std::uint64_t>();
        return unsignedValue > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<qint64>(unsignedValue);
    }
    if (number.is_number_integer()) return number.get<std::int64_t>();
    const double truncated = std::trunc(number.get<double>());
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (truncated >= 9223372036854775808.0) return kMax;
    // The lowest 64-bit integer is -2^63, which a double holds exactly, so the comparison is not
    // rounded and the cast below only sees values that fit.
    if (truncated <= static_cast<double>(kMin)) return kMin;
    return static_cast<qint64>(truncated);
}

} // namespace

JsonReader::JsonReader(const nlohmann::ordered_json &object, std::string_view what)
    : m_object(&object), m_what(what) {
    if (!object.is_object()) throw FormatException(qStringOf(what) + QStringLiteral(" must be a JSON object"));
}

// The three texts go into one `arg` call, which fills all places in a single pass, so a "%1"
// inside a key is not replaced in turn.
void JsonReader::wrongKind(std::string_view key, const char *expected) const {
    throw FormatException(QStringLiteral("%1: \"%2\" must be %3")
                              .arg(qStringOf(m_what), qStringOf(key), QLatin1String(expected)));
}

// The pointer leads into the document itself and holds only while that object is neither changed
// nor destroyed. An ordered object is searched from front to back, so each lookup costs time in
// proportion to its fields.
const nlohmann::ordered_json *JsonReader::value(std::string_view key) const {
    const auto it = m_object->find(key);
    return it == m_object->end() ? nullptr : &*it;
}

const nlohmann::ordered_json *JsonReader::present(std::string_view key) const {
    const auto *found = value(key);
    return found && !found->is_null() ? found : nullptr;
}

bool JsonReader::has(std::string_view key) const {
    return value(key) != nullptr;
}

std::optional<QString> JsonReader::text(std::string_view key) const {
    const auto *found = present(key);
    if (!found) return std::nullopt;
    if (!found->is_string()) wrongKind(key, "a text");
    return QString::fromStdString(found->get_ref<const std::string &>());
}

QString JsonReader::textOrEmpty(std::string_view key) const {
    return text(key).value_or(QString());
}

// A missing or null field fails with the same message as one of the wrong kind; an empty text
// passes.
QString JsonReader::requiredText(std::string_view key) const {
    auto found = text(key);
    if (!found) wrongKind(key, "a text");
    return *found;
}

std::optional<qint64> JsonReader::number(std::string_view key) const {
    const auto *found = present(key);
    if (!found) return std::nullopt;
    if (!found->is_number()) wrongKind(key, "a number");
    return truncatedInteger(*found);
}

// A result of 0 does not tell a missing field from a zero; `number` does.
qint64 JsonReader::numberOrZero(std::string_view key) const {
    return number(key).value_or(0);
}

qint64 JsonReader::requiredNumber(std::string_view key) const {
    const auto found = number(key);
    if (!found) wrongKind(key, "a number");
    return *found;
}

qint64 JsonReader::integerOf(const nlohmann::ordered_json &value) {
    if (!value.is_number()) throw FormatException(QStringLiteral("The value is not a number."));
    return truncatedInteger(value);
}

std::optional<bool> JsonReader::flag(std::string_view key) const {
    const auto *found = present(key);
    if (!found) return std::nullopt;
    if (!found->is_boolean()) wrongKind(key, "a flag");
    return found->get<bool>();
}

bool JsonReader::flagOrFalse(std::string_view key) const {
    return flag(key).value_or(false);
}

std::optional<JsonReader> JsonReader::object(std::string_view key) const {
    const auto *found = present(key);
    if (!found) return std::nullopt;
    if (!found->is_object()) wrongKind(key, "an object");
    // The nested reader points into the same document, so it may outlive this reader but not the
    // document. It keeps its own copy of the key as its name.
    return JsonReader(*found, key);
}

JsonReader JsonReader::requiredObject(std::string_view key) const {
    auto found = object(key);
    if (!found) wrongKind(key, "an object");
    return *found;
}

// The result is null for a missing or null field, so test it before iterating.
const nlohmann::ordered_json *JsonReader::list(std::string_view key) const {
    const auto *found = present(key);
    if (found && !found->is_array()) wrongKind(key, "a list");
    return found;
}

std::optional<QString> JsonReader::textForm(std::string_view key) const {
    const auto *found = present(key);
    if (!found) return std::nullopt;
    return jsonText(*found);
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
        // Arrays and objects end up here. `dump` without an indent writes one line, and it throws
        // the library's `type_error` if a text inside is not valid UTF-8.
        return QString::fromStdString(value.dump());
    }
}

} // namespace velorin
