/*
 * Reads typed fields from one JSON object, with each required reader built on its optional twin.
 * The twin rejects a value of the wrong kind, so the required reader has only absence left to
 * refuse, and both end in the same exception.
 */
#include "core/crypto/json_fields.h"

#include "models/format_exception.h"
#include "models/json_values.h"

#include <nlohmann/json.hpp>

namespace velorin {

// Only the two pointers are kept, so the object and the text must outlive this reader.
JsonFields::JsonFields(const nlohmann::ordered_json &object, const char *what) : m_object(&object), m_what(what) {
    requireJsonObject(object, what);
}

const nlohmann::ordered_json *JsonFields::present(const char *key) const {
    return jsonMember(*m_object, key);
}

void JsonFields::fail(const char *key, const char *expected) const {
    // A reader made for "session" with a bad "id" says: session: "id" must be a text.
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
    // The reference avoids a copy of the string; get_ref needs the kind test above, since it
    // throws on another kind.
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
    return jsonInteger(*value);
}

const nlohmann::ordered_json &JsonFields::object(const char *key) const {
    const auto *value = optionalObject(key);
    if (!value) fail(key, "an object");
    return *value;
}

const nlohmann::ordered_json *JsonFields::optionalObject(const char *key) const {
    const auto *value = present(key);
    // Absence passes through as null; only a present value of another kind is an error.
    if (value && !value->is_object()) fail(key, "an object");
    return value;
}

} // namespace velorin
