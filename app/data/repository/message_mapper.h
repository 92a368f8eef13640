#pragma once

namespace velorin {

struct Message;
struct MessageEntry;
struct MessageEntryCompanion;

// Between stored message rows and the `Message` values the screens and
// services use.
class MessageMapper {
public:
    // Field by field; the stored milliseconds become a local time.
    static Message toDomain(const MessageEntry &entry);

    // A record for an insert, or for an update of exactly what it carries.
    // Always carried: id, chat, sender, text, time, status, read flag,
    // reactions, the three flags and the pending ciphertext (null included).
    // The content key, the media, the file, the samples, the reply target and
    // the payloads are carried only when set, so that an update keeps what is
    // stored; for a deleted message those columns are carried as nulls, so
    // that storing it clears them.
    static MessageEntryCompanion toCompanion(const Message &message);
};

} // namespace velorin
