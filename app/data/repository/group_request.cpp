/*
 * Turns queued group creations and group changes into compact JSON text and back, each
 * `fromStored` reading what its `toStored` wrote. Reading is all or nothing: text that is not
 * JSON, a missing required key or a value of the wrong type gives none instead of a half-filled
 * value.
 */
#include "data/repository/group_request.h"

#include <nlohmann/json.hpp>

namespace velorin {

QString GroupRequest::toStored() const {
    // `ordered_json` keeps the order of insertion, so `name` comes before `members` in the text;
    // plain `json` would sort the keys.
    nlohmann::ordered_json stored;
    stored["name"] = name.toStdString();
    auto list = nlohmann::ordered_json::array();
    for (const QString &member : members) list.push_back(member.toStdString());
    stored["members"] = std::move(list);
    return QString::fromStdString(stored.dump());
}

std::optional<GroupRequest> GroupRequest::fromStored(const QString &stored) {
    // With exceptions turned off by the last argument, malformed text parses to a discarded value,
    // which is no object and so fails the next check.
    const auto json = nlohmann::ordered_json::parse(stored.toStdString(), nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto name = json.find("name");
    const auto members = json.find("members");
    if (name == json.end() || !name->is_string() || members == json.end() || !members->is_array())
        return std::nullopt;
    GroupRequest request;
    request.name = QString::fromStdString(name->get<std::string>());
    for (const auto &member : *members) {
        // One bad entry refuses the whole request: ["12", 3] gives none, not a group of one.
        if (!member.is_string()) return std::nullopt;
        request.members.append(QString::fromStdString(member.get<std::string>()));
    }
    return request;
}

QString GroupUpdate::toStored() const {
    nlohmann::ordered_json stored;
    stored["name"] = name.toStdString();
    if (photoUrl) stored["photoUrl"] = photoUrl->toStdString();
    return QString::fromStdString(stored.dump());
}

std::optional<GroupUpdate> GroupUpdate::fromStored(const QString &stored) {
    const auto json = nlohmann::ordered_json::parse(stored.toStdString(), nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto name = json.find("name");
    const auto photo = json.find("photoUrl");
    // An absent photo is valid, but one that is present and not a string, null included, refuses
    // the text.
    if (name == json.end() || !name->is_string() || (photo != json.end() && !photo->is_string())) return std::nullopt;
    GroupUpdate update;
    update.name = QString::fromStdString(name->get<std::string>());
    if (photo != json.end()) update.photoUrl = QString::fromStdString(photo->get<std::string>());
    return update;
}

} // namespace velorin
