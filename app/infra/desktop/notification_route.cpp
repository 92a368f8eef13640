/*
 * Turns the JSON payload of a notification into a typed target and rejects what does not fit
 * instead of throwing. `decode` does the checking, and `LaunchTargets::fromPayload` reshapes its
 * answer for the program's start.
 */
#include "infra/desktop/notification_route.h"

#include <nlohmann/json.hpp>

namespace velorin {

namespace {
// Absent and null alike give none; another kind of value fails the payload.
std::optional<std::optional<QString>> optionalText(const nlohmann::json &object, const char *key) {
    // The outer optional says whether the value is acceptable, the inner one whether there is a
    // text: a number gives an outer none, an absent key a filled outer with an empty inner.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::optional<QString>();
    if (!it->is_string()) return std::nullopt;
    return std::optional<QString>(QString::fromStdString(it->get<std::string>()));
}
} // namespace

std::optional<NotificationRoute> NotificationRoute::decode(const QString &payload) {
    if (payload.isEmpty()) return std::nullopt;
    // With exceptions switched off, broken JSON gives a discarded value, which the object test
    // below turns away.
    const auto json = nlohmann::json::parse(payload.toStdString(), nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto roomId = optionalText(json, "roomId");
    if (!roomId) return std::nullopt;
    // {"roomId":"r1","aiResult":true} ends here as chat r1. With "roomId":5 the payload was
    // already refused above, even though "aiResult" is valid.
    if (*roomId) return NotificationRoute{Kind::Chat, **roomId, std::nullopt};
    const auto aiResult = json.find("aiResult");
    // The kind is tested before the value is read, since `get<bool>` throws on a text or a number.
    if (aiResult == json.end() || !aiResult->is_boolean() || !aiResult->get<bool>()) return std::nullopt;
    const auto jobId = optionalText(json, "aiJobId");
    if (!jobId) return std::nullopt;
    return NotificationRoute{Kind::AiResult, QString(), *jobId};
}

LaunchTargets LaunchTargets::fromPayload(const QString &payload) {
    const auto route = NotificationRoute::decode(payload);
    if (!route) return {};
    if (route->kind == NotificationRoute::Kind::Chat) return {route->roomId, std::nullopt};
    // The empty text keeps an AI result without a job apart from no target at all, where both
    // fields are none.
    return {std::nullopt, route->aiJobId.value_or(QString())};
}

} // namespace velorin
