#pragma once

#include "models/event_data.h"
#include "models/location_data.h"
#include "models/message_status.h"
#include "models/poll_data.h"
#include "models/reactions_map.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace velorin {

// One chat message as the screens and services see it. A value: a change is
// made with `copyWith` on a copy.
struct Message {
    QString id;
    // A group id ("group_…") or the partner's phone digits.
    QString roomId;
    QString sender;
    // Typed text, or one of the fixed wire texts for media, stickers,
    // locations and calls.
    QString text;
    // Local time at millisecond resolution: every stored and sent form of a
    // message time is whole milliseconds since the epoch that reads back as
    // local time, so a finer part would never survive a round trip, and
    // equality also tells local from UTC.
    QDateTime timestamp;
    MessageStatus status;
    bool isRead = false;
    ReactionsMap reactions;
    // Several URLs of one kind are joined with ",".
    std::optional<QString> imageUrl;
    std::optional<QString> videoUrl;
    std::optional<QString> audioUrl;
    std::optional<QString> gifUrl;
    std::optional<QString> fileUrl;
    std::optional<QString> fileName;
    std::optional<qint64> fileSizeBytes;
    std::optional<QList<double>> audioSamples;
    std::optional<QString> replyToId;
    bool isEdited = false;
    bool isPinned = false;
    bool isFilePinned = false;
    std::optional<PollData> pollData;
    std::optional<EventData> eventData;
    std::optional<LocationData> locationData;
    // Kept while the body cannot be decrypted yet.
    std::optional<QString> pendingDecryptCiphertext;
    // The message's content key (base64), from which later edits, reactions,
    // votes and media are opened.
    std::optional<QString> groupContentKey;
    // It came without a sealed content key and its text was taken as sent,
    // so nothing vouches for its sender: the chat marks it "not end-to-end
    // encrypted".
    bool arrivedUnsealed = false;

    // What `copyWith` may change; an unset field keeps the current value, so
    // a payload is never removed this way.
    struct Changes {
        std::optional<EventData> eventData;
        std::optional<bool> isEdited;
        std::optional<bool> isFilePinned;
        std::optional<bool> isPinned;
        std::optional<bool> isRead;
        std::optional<LocationData> locationData;
        std::optional<PollData> pollData;
        std::optional<ReactionsMap> reactions;
        std::optional<MessageStatus> status;
    };

    Message copyWith(const Changes &changes) const;

    // The server's room id of a chat: a "group_" id as it is, else both ids
    // reduced to digits, the one that sorts first in front, joined with "_".
    static QString resolveRoomId(const QString &ownId, const QString &otherId);
    // `roomId` in the server's form: one already in it (a "group_" id, or two
    // ids joined with "_") as it is, an empty one or one without an own id
    // as it is, else `resolveRoomId`.
    static QString serverRoomId(const QString &ownId, const QString &roomId);

    // For diagnostics only: id, room, sender and status, never the text.
    QString toString() const;

    friend bool operator==(const Message &a, const Message &b);
};

size_t qHash(const Message &message, size_t seed = 0);

} // namespace velorin
