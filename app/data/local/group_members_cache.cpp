/*
 * Stores all groups as one JSON text, so each change reads the whole map, edits its copy and
 * writes the whole map back. Reading, editing and storing in memory happen without a suspension in
 * between; only the wait for the file suspends. Lookups go through the same reader and so share
 * its handling of unreadable text.
 */
#include "data/local/group_members_cache.h"

#include "core/utils/app_exception.h"
#include "core/utils/preferences.h"

#include <nlohmann/json.hpp>

namespace velorin {

namespace {

using Json = nlohmann::ordered_json;

// Groups in the order they were first stored; anything unreadable is an empty map.
Json readAll(const Preferences &preferences) {
    const auto text = preferences.getString(QString::fromLatin1(GroupMembersCache::kPreferenceKey));
    if (!text || text->isEmpty()) return Json::object();
    const std::string utf8 = text->toStdString();
    // With exceptions off, malformed text yields a discarded value, which the object check turns
    // into an empty map.
    auto parsed = Json::parse(utf8, nullptr, false);
    if (!parsed.is_object()) return Json::object();
    for (const auto &[group, members] : parsed.items())
        if (!members.is_array()) return Json::object();
    return parsed;
}

// The text is in the store's memory at once, so overlapping calls see each
// other's changes; the call completes once the file holds it.
QCoro::Task<void> writeAll(std::shared_ptr<Preferences> preferences, Json groups) {
    // Must stay before the `co_await`: after a suspension another call could read the old map and
    // lose this change.
    preferences->setString(QString::fromLatin1(GroupMembersCache::kPreferenceKey), QString::fromStdString(groups.dump()));
    auto saved = co_await preferences->flush();
    if (!saved) throw AppException(QStringLiteral("The group members could not be saved."));
}

} // namespace

GroupMembersCache::GroupMembersCache(std::shared_ptr<Preferences> preferences)
    : m_preferences(std::move(preferences)) {}

QStringList GroupMembersCache::membersOf(const QString &groupId) const {
    const Json groups = readAll(*m_preferences);
    const auto it = groups.find(groupId.toStdString());
    if (it == groups.end()) return {};
    QStringList members;
    // A member that is not a string is kept as its JSON text, so the number 42 becomes "42".
    for (const auto &member : *it)
        members.append(QString::fromStdString(member.is_string() ? member.get<std::string>() : member.dump()));
    return members;
}

QCoro::Task<void> GroupMembersCache::setMembers(const QString &groupId, const QStringList &members) {
    Json groups = readAll(*m_preferences);
    Json list = Json::array();
    for (const auto &member : members) list.push_back(member.toStdString());
    // A known group keeps its place in the order; a new one goes to the end.
    groups[groupId.toStdString()] = std::move(list);
    return writeAll(m_preferences, std::move(groups));
}

QCoro::Task<void> GroupMembersCache::remove(const QString &groupId) {
    Json groups = readAll(*m_preferences);
    // Erasing an unknown group changes nothing, yet the map is still written and flushed.
    groups.erase(groupId.toStdString());
    return writeAll(m_preferences, std::move(groups));
}

} // namespace velorin
