#pragma once

#include <QList>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velorin {

struct ContactEntry;
struct ContactEntryCompanion;
struct MessageEntry;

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
    static SyncIdLists from(const QList<MessageEntry> &messages);
};

} // namespace velorin
