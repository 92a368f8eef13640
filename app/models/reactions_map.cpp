/*
 * Keeps one entry per user in a plain list that is searched from the front, so a lookup takes time
 * in proportion to its length. Entries are added through `set`, whose search keeps the users
 * unique, and the comparison relies on that.
 */
#include "models/reactions_map.h"

#include <algorithm>

namespace velorin {

ReactionsMap::ReactionsMap(std::initializer_list<Entry> entries) {
    for (const auto &[user, reaction] : entries) set(user, reaction);
}

bool ReactionsMap::contains(const QString &user) const {
    return value(user).has_value();
}

std::optional<QString> ReactionsMap::value(const QString &user) const {
    for (const auto &[key, reaction] : m_entries)
        if (key == user) return reaction;
    return std::nullopt;
}

void ReactionsMap::set(const QString &user, const QString &reaction) {
    for (auto &entry : m_entries) {
        if (entry.first == user) {
            entry.second = reaction;
            return;
        }
    }
    m_entries.append({user, reaction});
}

void ReactionsMap::remove(const QString &user) {
    m_entries.removeIf([&](const Entry &entry) { return entry.first == user; });
}

bool operator==(const ReactionsMap &a, const ReactionsMap &b) {
    // With equal sizes and unique users one direction is enough: {a: x, b: y} equals {b: y, a: x},
    // and a user missing from `b` yields an empty optional, which equals no reaction.
    if (a.size() != b.size()) return false;
    return std::all_of(a.begin(), a.end(), [&](const ReactionsMap::Entry &entry) {
        return b.value(entry.first) == entry.second;
    });
}

} // namespace velorin
