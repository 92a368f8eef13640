#pragma once

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>

namespace velorin {

class Preferences;

// The members of every group, as the server last announced them, kept in one
// preference as a JSON object of group id to member ids. Every call reads
// the preference afresh; the store answers from memory.
class GroupMembersCache {
public:
    static constexpr const char *kPreferenceKey = "group_members_json";

    explicit GroupMembersCache(std::shared_ptr<Preferences> preferences);

    // Empty for an unknown group and for a stored text that cannot be read.
    QStringList membersOf(const QString &groupId) const;
    // Both change the stored text at once and complete when the preferences
    // file holds it; they raise AppException when it cannot be saved, and the
    // new value is in the store's memory either way.
    QCoro::Task<void> setMembers(const QString &groupId, const QStringList &members);
    QCoro::Task<void> remove(const QString &groupId);

private:
    std::shared_ptr<Preferences> m_preferences;
};

} // namespace velorin
