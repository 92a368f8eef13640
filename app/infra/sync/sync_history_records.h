#pragma once

#include <QList>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velorin {

struct ContactEntry;
struct ContactEntryCompanion;
struct MessageEntry;
struct MessageEntryCompanion;
struct MessageKey;

// The contact settings that travel in "sync-contacts", one record per chat.
class SyncContactRecord {
public:
    SyncContactRecord() = delete;

    static nlohmann::ordered_json toJson(const ContactEntry &contact);
    // The write of one received record over `local` (the stored row of that
    // phone, if any): the settings always, the last-message columns only when
    // the record is newer. Raises `FormatException` when "phone" or "name" is
    // no text, or "mute" or "lastAt" no integer that gives a valid date.
    static ContactEntryCompanion toCompanion(const nlohmann::ordered_json &record,
                                             const std::optional<ContactEntry> &local);
};

// The message ids one side announces in its two passes: pass 0 the newest
// messages of every chat, pass 1 the rest, so recent history arrives first.
struct SyncIdLists {
    static constexpr int kRecentPerChat = 50;

    QStringList recent;
    QStringList older;

    // `messages` oldest first. Chats in the order of their first message,
    // each in time order; each list then reversed as a whole.
    static SyncIdLists from(const QList<MessageKey> &messages);
};

// How a message record of the other device meets the row stored under its
// id, as an arriving copy does on the live path: the record may only touch
// a row of the same chat and sender, a status never moves down its rank, a
// read, edited or pinned flag once set stays set, what the record lacks
// (reactions, poll, event, location) the row keeps, and newer state here
// wins: a deleted row stays deleted, an edited text stays unless the record
// is edited too.
class SyncMessageMerge {
public:
    SyncMessageMerge() = delete;

    // The write of `record` over `stored`; none to leave the row alone.
    static std::optional<MessageEntryCompanion> merge(MessageEntryCompanion record,
                                                      const std::optional<MessageEntry> &stored);
};

} // namespace velorin
