#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velorin {

struct MessageEntry;
struct MessageEntryCompanion;

// The compact record of one message that the chat sync with the phone
// carries, and back. Stateless.
class SyncProcessor {
public:
    SyncProcessor() = delete;

    // The keys in their fixed order, each only when it has something to say.
    // The waveform is not carried.
    static nlohmann::ordered_json toJson(const MessageEntry &row);

    // An insert-or-update of every column but the waveform (poll, event and
    // location only when the record carries them), or none when any value has
    // the wrong kind or is out of range. `ownPhone` picks the partner out of
    // a server room id of a one-to-one chat.
    static std::optional<MessageEntryCompanion> fromJson(const nlohmann::ordered_json &record, const QString &ownPhone);
};

} // namespace velorin
