/*
 * Converts an avatar configuration to and from JSON, merges changes into it and draws random ones.
 * The table kIdFields ties each JSON key to its member, its optional change and its table of known
 * ids, so these operations loop over it instead of naming every field. Reading starts from the
 * default configuration and overwrites only what passes the checks. The blush flag is a bool and
 * not an id, so each operation handles it separately.
 */
#include "core/avatar/avatar_config.h"

#include "core/avatar/avatar_tables.h"
#include "models/json_parse.h"

#include <QRandomGenerator>
#include <nlohmann/json.hpp>

#include <variant>

namespace velorin {

namespace {

using Json = nlohmann::ordered_json;
using ColorTable = AvatarColors AvatarTables::*;
using PartTable = AvatarParts AvatarTables::*;

// The id fields with their keys and tables, in the order of the JSON form.
struct IdField {
    const char *key;
    QString AvatarConfig::*field;
    std::optional<QString> AvatarConfig::Changes::*change;
    // Colours and parts have different row types, so the variant holds one of two member pointers
    // and std::visit picks the matching code.
    std::variant<ColorTable, PartTable> table;
};

#define VELORIN_AVATAR_FIELD(key, name, table) {key, &AvatarConfig::name, &AvatarConfig::Changes::name, &AvatarTables::table}

// The order of the rows matters twice: ordered_json writes the members in it, and `random` stops
// its loop at the facialHair row. A field added after that row also needs its own draw in
// `random`, or it keeps its default there.
const IdField kIdFields[] = {
    VELORIN_AVATAR_FIELD("sk", skin, skin),
    VELORIN_AVATAR_FIELD("hc", hairColor, hairColors),
    VELORIN_AVATAR_FIELD("ec", eyeColor, eyeColors),
    VELORIN_AVATAR_FIELD("cc", clothingColor, clothingColors),
    VELORIN_AVATAR_FIELD("bg", background, backgrounds),
    VELORIN_AVATAR_FIELD("fa", face, faces),
    VELORIN_AVATAR_FIELD("ea", ears, ears),
    VELORIN_AVATAR_FIELD("no", nose, noses),
    VELORIN_AVATAR_FIELD("ey", eyes, eyes),
    VELORIN_AVATAR_FIELD("br", brows, brows),
    VELORIN_AVATAR_FIELD("mo", mouth, mouths),
    VELORIN_AVATAR_FIELD("ha", hair, hair),
    VELORIN_AVATAR_FIELD("fh", facialHair, facialHair),
    VELORIN_AVATAR_FIELD("gl", glasses, glasses),
    VELORIN_AVATAR_FIELD("hw", headwear, headwear),
    VELORIN_AVATAR_FIELD("er", earrings, earrings),
    VELORIN_AVATAR_FIELD("pi", piercing, piercings),
    VELORIN_AVATAR_FIELD("ta", tattoo, tattoos),
    VELORIN_AVATAR_FIELD("fr", freckles, freckles),
    VELORIN_AVATAR_FIELD("ag", age, ageLines),
    VELORIN_AVATAR_FIELD("cl", clothing, clothing),
};

#undef VELORIN_AVATAR_FIELD

constexpr const char *kBlushKey = "bl";

bool known(const IdField &field, const QString &id) {
    const AvatarTables &tables = AvatarTables::get();
    return std::visit([&](auto table) { return hasRow(tables.*table, id); }, field.table);
}

// An optional feature and the chance that its table is drawn from at all.
struct OptionalFeature {
    QString AvatarConfig::*field;
    PartTable table;
    // Compared with a draw from 0 up to but not including 1: with 0.35, a draw of 0.2 picks a row
    // of the table and a draw of 0.6 gives the absent id.
    double threshold;
    const char *absent;
};

const OptionalFeature kOptionalFeatures[] = {
    {&AvatarConfig::facialHair, &AvatarTables::facialHair, 0.35, "none"},
    {&AvatarConfig::glasses, &AvatarTables::glasses, 0.30, "none"},
    {&AvatarConfig::headwear, &AvatarTables::headwear, 0.20, "none"},
    {&AvatarConfig::earrings, &AvatarTables::earrings, 0.25, "none"},
    {&AvatarConfig::piercing, &AvatarTables::piercings, 0.15, "none"},
    {&AvatarConfig::tattoo, &AvatarTables::tattoos, 0.15, "none"},
    {&AvatarConfig::freckles, &AvatarTables::freckles, 0.30, "none"},
    {&AvatarConfig::age, &AvatarTables::ageLines, 0.30, "young"},
};

} // namespace

AvatarConfig AvatarConfig::fromJson(const Json &json) {
    AvatarConfig config;
    if (!json.is_object()) return config;
    for (const IdField &field : kIdFields) {
        const auto it = json.find(field.key);
        if (it == json.end() || !it->is_string()) continue;
        QString id = QString::fromStdString(it->get<std::string>());
        if (known(field, id)) config.*field.field = std::move(id);
    }
    const auto blush = json.find(kBlushKey);
    // Only a JSON false turns blush off. The end test must come first, since the later tests
    // dereference the iterator.
    config.blush = blush == json.end() || !blush->is_boolean() || blush->get<bool>();
    return config;
}

Json AvatarConfig::toJson() const {
    Json json = Json::object();
    for (const IdField &field : kIdFields) json[field.key] = (this->*field.field).toStdString();
    json[kBlushKey] = blush;
    return json;
}

QString AvatarConfig::encode() const {
    return QString::fromStdString(toJson().dump());
}

std::optional<AvatarConfig> AvatarConfig::tryDecode(const std::optional<QString> &text) {
    if (!text || text->isEmpty()) return std::nullopt;
    const auto json = parseJson(text->toStdString());
    if (!json || !json->is_object()) return std::nullopt;
    return fromJson(*json);
}

AvatarConfig AvatarConfig::copyWith(const Changes &changes) const {
    AvatarConfig copy = *this;
    for (const IdField &field : kIdFields)
        if (const auto &value = changes.*field.change) copy.*field.field = *value;
    // This tests whether a value was given, not what it is, so a given false is applied too.
    if (changes.blush) copy.blush = *changes.blush;
    return copy;
}

AvatarConfig AvatarConfig::random() {
    QRandomGenerator generator = QRandomGenerator::securelySeeded();
    const AvatarTables &tables = AvatarTables::get();
    // The bound is exclusive, so a table of 5 rows gives indexes 0 to 4; the table must have at
    // least one row.
    auto one = [&generator](const auto &table) { return table[generator.bounded(int(table.size()))].id; };
    AvatarConfig config;
    // Every field up to the hair is drawn from its whole table, in field order.
    for (const IdField &field : kIdFields) {
        // The remaining fields follow other rules: the optional features are drawn by their chance
        // below, and clothing is drawn after them.
        if (field.field == &AvatarConfig::facialHair) break;
        config.*field.field = std::visit([&](auto table) { return one(tables.*table); }, field.table);
    }
    for (const OptionalFeature &feature : kOptionalFeatures)
        config.*feature.field =
            generator.generateDouble() < feature.threshold ? one(tables.*feature.table) : QString::fromLatin1(feature.absent);
    config.clothing = one(tables.clothing);
    config.blush = generator.bounded(2) == 1;
    return config;
}

} // namespace velorin
