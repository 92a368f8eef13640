#include "core/avatar/avatar_config.h"

#include "models/json_parse.h"

#include <nlohmann/json.hpp>

namespace velorin {

namespace {

using Json = nlohmann::ordered_json;

// The id fields with their keys, in the order of the JSON form.
struct IdField {
    const char *key;
    QString AvatarConfig::*field;
};

constexpr IdField kIdFields[] = {
    {"sk", &AvatarConfig::skin},          {"hc", &AvatarConfig::hairColor},  {"ec", &AvatarConfig::eyeColor},
    {"cc", &AvatarConfig::clothingColor}, {"bg", &AvatarConfig::background}, {"fa", &AvatarConfig::face},
    {"ea", &AvatarConfig::ears},          {"no", &AvatarConfig::nose},       {"ey", &AvatarConfig::eyes},
    {"br", &AvatarConfig::brows},         {"mo", &AvatarConfig::mouth},      {"ha", &AvatarConfig::hair},
    {"fh", &AvatarConfig::facialHair},    {"gl", &AvatarConfig::glasses},    {"hw", &AvatarConfig::headwear},
    {"er", &AvatarConfig::earrings},      {"pi", &AvatarConfig::piercing},   {"ta", &AvatarConfig::tattoo},
    {"fr", &AvatarConfig::freckles},      {"ag", &AvatarConfig::age},        {"cl", &AvatarConfig::clothing},
};

constexpr const char *kBlushKey = "bl";

} // namespace

AvatarConfig AvatarConfig::fromJson(const Json &json) {
    AvatarConfig config;
    if (!json.is_object()) return config;
    for (const auto &[key, field] : kIdFields) {
        const auto it = json.find(key);
        if (it != json.end() && it->is_string()) config.*field = QString::fromStdString(it->get<std::string>());
    }
    const auto blush = json.find(kBlushKey);
    config.blush = blush == json.end() || !blush->is_boolean() || blush->get<bool>();
    return config;
}

Json AvatarConfig::toJson() const {
    Json json = Json::object();
    for (const auto &[key, field] : kIdFields) json[key] = (this->*field).toStdString();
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

} // namespace velorin
