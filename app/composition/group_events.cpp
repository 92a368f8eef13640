/*
 * Applies the server's group events to the local member cache and the contact list, where a group
 * is stored as a contact under its room id. Both handlers first reduce the event to a checked room
 * and do nothing without one, then write the members and after them the contact. They are
 * coroutines that take the event by value, so it stays alive across their waits.
 */
#include "composition/group_events.h"

#include "core/utils/clock.h"
#include "data/local/group_members_cache.h"
#include "data/repository/default_contact_repository.h"
#include "l10n/app_strings.h"
#include "models/contact.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace velorin {

namespace {

struct GroupRoom {
    QString id;
    QString name;
    std::optional<QString> photoUrl;
    QStringList users;
};

// A missing key and a value of another type both give none, so a name sent as 5 counts as absent.
// An empty string is kept.
std::optional<QString> textOf(const nlohmann::ordered_json &object, const char *key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// The room of a group event; none when it lacks a room, or an id that names a group.
std::optional<GroupRoom> roomOf(const nlohmann::ordered_json &event) {
    if (!event.is_object()) return std::nullopt;
    auto room = event.find("room");
    if (room == event.end() || !room->is_object()) return std::nullopt;
    auto id = textOf(*room, "id");
    // "group_42" is accepted, a plain "42" is not, which keeps a direct chat from being
    // overwritten as a group.
    if (!id || !id->startsWith(QLatin1String("group_"))) return std::nullopt;
    GroupRoom group;
    group.id = *id;
    group.name = textOf(*room, "name").value_or(QString::fromLatin1(GroupEvents::kDefaultName));
    group.photoUrl = textOf(*room, "photoURL");
    // Entries that are not strings are skipped: ["a", 7, "b"] gives a and b. Without an array the
    // list stays empty and is still passed on as the members.
    if (auto users = room->find("users"); users != room->end() && users->is_array()) {
        for (const auto &user : *users)
            if (user.is_string()) group.users.append(QString::fromStdString(user.get<std::string>()));
    }
    return group;
}

} // namespace

GroupEvents::GroupEvents(std::shared_ptr<DefaultContactRepository> contacts, std::shared_ptr<GroupMembersCache> members,
                         std::shared_ptr<const LocaleSource> locale, std::shared_ptr<const Clock> clock)
    : m_contacts(std::move(contacts)), m_members(std::move(members)), m_locale(std::move(locale)),
      m_clock(std::move(clock)) {}

QCoro::Task<void> GroupEvents::onGroupCreated(nlohmann::ordered_json event) {
    auto room = roomOf(event);
    if (!room) co_return;
    co_await m_members->setMembers(room->id, room->users);
    co_await m_contacts->upsertProfileInfo(room->id, room->name, room->photoUrl);
    // Read back after the profile update to see whether the group mark is still needed; a contact
    // that already has it is not written again.
    auto stored = co_await m_contacts->getContact(room->id);
    if (!stored || stored->isGroup) co_return;
    // Starts from the stored contact so that its other fields survive the write.
    Contact marked = *stored;
    marked.isGroup = true;
    co_await m_contacts->upsertContact(std::move(marked));
}

QCoro::Task<void> GroupEvents::onMembersUpdated(nlohmann::ordered_json event) {
    auto room = roomOf(event);
    if (!room) co_return;
    co_await m_members->setMembers(room->id, room->users);
    auto stored = co_await m_contacts->getContact(room->id);
    // A known group gets only its name and photo renewed; its last message and unread count stay
    // as they are.
    if (stored) {
        co_await m_contacts->upsertProfileInfo(room->id, room->name, room->photoUrl);
        co_return;
    }
    Contact added;
    // The room id takes the place of the phone number, the key by which getContact finds the group
    // next time.
    added.phone = room->id;
    added.name = room->name;
    added.photoUrl = room->photoUrl;
    // The text is chosen in the language in use now and stored, so a later change of language does
    // not alter it.
    added.lastMessage = m_locale->strings().tr2(QStringLiteral("You were added to a group"),
                                                QStringLiteral("Byl jsi přidán do skupiny"));
    added.lastMessageTime = m_clock->now();
    added.unreadCount = 0;
    added.isGroup = true;
    co_await m_contacts->upsertContact(std::move(added));
}

} // namespace velorin
