/*
 * Reads a JSON object field by field through two lookups: a raw one that tells a missing key from
 * a null value, and a filtered one on top of it that folds both into nothing. The typed getters
 * take the filtered result, check its kind and raise an error naming the key on a mismatch. The
 * variants with a default replace absence only, so a wrong kind still raises through them.
 */
#include "infra/websocket/frame_reader.h"

#include "models/format_exception.h"
#include "models/json_values.h"

#include <nlohmann/json.hpp>

#include <string>

namespace velorin {

namespace {

[[noreturn]] void wrongKind(std::string_view key, const char *expected) {
    throw FormatException(QStringLiteral("Field \"%1\" is not %2.")
                              .arg(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())),
                                   QString::fromLatin1(expected)));
}

} // namespace

FrameReader::FrameReader(const nlohmann::ordered_json &frame) : m_frame(&frame) {
    if (!frame.is_object()) throw FormatException(QStringLiteral("The frame is not a JSON object."));
}

const nlohmann::ordered_json *FrameReader::value(std::string_view key) const {
    auto it = m_frame->find(key);
    // Points into the frame itself, so a change to the frame's members can leave the pointer
    // dangling.
    return it == m_frame->end() ? nullptr : &*it;
}

const nlohmann::ordered_json *FrameReader::present(std::string_view key) const {
    const auto *found = value(key);
    return found && !found->is_null() ? found : nullptr;
}

bool FrameReader::has(std::string_view key) const {
    return value(key) != nullptr;
}

std::optional<QString> FrameReader::text(std::string_view key) const {
    const auto *found = present(key);
    if (!found) return std::nullopt;
    if (!found->is_string()) wrongKind(key, "a text");
    return QString::fromStdString(found->get_ref<const std::string &>());
}

QString FrameReader::textOrEmpty(std::string_view key) const {
    return text(key).value_or(QString());
}

std::optional<qint64> FrameReader::number(std::string_view key) const {
    const auto *found = present(key);
    if (!found) return std::nullopt;
    // Integers and fractions both pass, so 5.7 is read as 5, while a quoted "5" raises.
    if (!found->is_number()) wrongKind(key, "a number");
    return jsonInteger(*found);
}

qint64 FrameReader::integerOf(const nlohmann::ordered_json &value) {
    if (!value.is_number()) throw FormatException(QStringLiteral("The value is not a number."));
    return jsonInteger(value);
}

qint64 FrameReader::numberOrZero(std::string_view key) const {
    return number(key).value_or(0);
}

std::optional<bool> FrameReader::flag(std::string_view key) const {
    const auto *found = present(key);
    if (!found) return std::nullopt;
    if (!found->is_boolean()) wrongKind(key, "a flag");
    return found->get<bool>();
}

bool FrameReader::flagOrFalse(std::string_view key) const {
    return flag(key).value_or(false);
}

std::optional<FrameReader> FrameReader::object(std::string_view key) const {
    const auto *found = present(key);
    if (!found) return std::nullopt;
    if (!found->is_object()) wrongKind(key, "an object");
    // The nested reader refers to the value inside this frame, not to a copy, so it too needs the
    // outer frame alive.
    return FrameReader(*found);
}

const nlohmann::ordered_json *FrameReader::list(std::string_view key) const {
    const auto *found = present(key);
    // A null `found` skips the check and is itself the answer for an absent or null key.
    if (found && !found->is_array()) wrongKind(key, "a list");
    return found;
}

} // namespace velorin
