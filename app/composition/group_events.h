#pragma once

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <memory>

namespace velorin {

class Clock;
class DefaultContactRepository;
class GroupMembersCache;
class LocaleSource;

// What the server's group announcements change in the chat list: a group
// that was created, or whose members changed, gets its members stored and
// its chat entry made or refreshed and marked as a group. Only a room whose
// id begins with "group_" counts: any other id would turn a person's chat
// into a group. An event without a room or an id changes nothing.
class GroupEvents {
public:
    GroupEvents(std::shared_ptr<DefaultContactRepository> contacts, std::shared_ptr<GroupMembersCache> members,
                std::shared_ptr<const LocaleSource> locale, std::shared_ptr<const Clock> clock);

    // The name a group without one is stored under.
    static constexpr const char *kDefaultName = "Skupina";

    QCoro::Task<void> onGroupCreated(nlohmann::ordered_json event);
    QCoro::Task<void> onMembersUpdated(nlohmann::ordered_json event);

private:
    std::shared_ptr<DefaultContactRepository> m_contacts;
    std::shared_ptr<GroupMembersCache> m_members;
    std::shared_ptr<const LocaleSource> m_locale;
    std::shared_ptr<const Clock> m_clock;
};

} // namespace velorin
