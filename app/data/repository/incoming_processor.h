#pragma once

#include "models/event_data.h"
#include "models/location_data.h"
#include "models/poll_data.h"

#include <QString>

#include <optional>

namespace velorin {

struct Message;

// The decisions about an arriving message that need nothing but values:
// where it belongs, what a legacy reaction text means, and how it meets the
// copy already stored under its id.
class IncomingProcessor {
public:
    IncomingProcessor() = delete;

    // A reaction sent the old way, as the text "[REACTION:<emoji>] <message id>".
    struct LegacyReaction {
        QString emoji;
        QString messageId;
        friend bool operator==(const LegacyReaction &, const LegacyReaction &) = default;
    };

    struct StructuredData {
        std::optional<EventData> event;
        std::optional<LocationData> location;
        std::optional<PollData> poll;
        friend bool operator==(const StructuredData &, const StructuredData &) = default;
    };

    // The payloads a message arrives without are taken from the stored copy
    // of the same id, unless the message is the deleted-message text.
    static StructuredData resolveStructuredData(StructuredData incoming, const QString &text,
                                                const std::optional<Message> &stored);

    static std::optional<LegacyReaction> tryParseLegacyReactionText(const QString &text);

    // The chat a message belongs to on this device: a group id as it is; a
    // server room of ids joined with "_" gives the id that is not mine (mine
    // when all are); any other the digits of the room; the sender's digits
    // when that leaves nothing. Empty when the sender has no digits either.
    static QString toLocalRoomId(const QString &serverRoomId, const QString &sender, const QString &myPhone);

    // An arriving copy may only be merged over a stored message of the same
    // chat and the same sender: anyone can send any id, and an id taken
    // from another chat must not let them rewrite that chat's message.
    static bool maySupersede(const Message &incoming, const Message &stored);

    // Whether a poll update may give a stored message its first poll: only a
    // poll message whose poll is not stored yet, which carries nothing but
    // the poll's text. A text, media, a file, a place, an event or a deleted
    // message never turns into a poll, whoever sends the update.
    static bool mayTakeFirstPoll(const Message &stored);

    // Payloads and reactions the arriving copy lacks come from the stored
    // one, the flags are kept once set, and the status never falls.
    static Message mergeWithLocal(const Message &incoming, const std::optional<Message> &stored);
    static std::optional<PollData> mergePoll(const std::optional<PollData> &incoming,
                                             const std::optional<PollData> &stored);
};

} // namespace velorin
