/*
 * Implements the message value: changed copies, room ids, comparison, hashing and the extract of
 * its media fields. The room id functions are static and work on ids alone; `serverRoomId` decides
 * whether an id still needs converting and leaves the joining to `resolveRoomId`.
 */
#include "models/message.h"

#include "core/phone_utils.h"
#include "core/utils/date_time.h"
#include "models/message_media_refs.h"

#include <QHashFunctions>

namespace velorin {

namespace {
const QString kGroupPrefix = QStringLiteral("group_");
} // namespace

Message Message::copyWith(const Changes &changes) const {
    Message copy = *this;
    // The payloads are optional in the message too and are assigned as optionals, while the plain
    // fields below are unwrapped first.
    if (changes.eventData) copy.eventData = changes.eventData;
    if (changes.isEdited) copy.isEdited = *changes.isEdited;
    if (changes.isFilePinned) copy.isFilePinned = *changes.isFilePinned;
    if (changes.isPinned) copy.isPinned = *changes.isPinned;
    if (changes.isRead) copy.isRead = *changes.isRead;
    if (changes.locationData) copy.locationData = changes.locationData;
    if (changes.pollData) copy.pollData = changes.pollData;
    if (changes.reactions) copy.reactions = *changes.reactions;
    if (changes.status) copy.status = *changes.status;
    return copy;
}

QString Message::resolveRoomId(const QString &ownId, const QString &otherId) {
    if (otherId.startsWith(kGroupPrefix)) return otherId;
    const QString own = digitsOnly(ownId);
    const QString other = digitsOnly(otherId);
    // The order is that of text, not of numbers: "49200" sorts before "4930" because "2" is less
    // than "3", giving "49200_4930". Both partners therefore arrive at the same id, whichever of
    // them asks.
    return own < other ? own + QLatin1Char('_') + other : other + QLatin1Char('_') + own;
}

QString Message::serverRoomId(const QString &ownId, const QString &roomId) {
    const bool serverForm = roomId.startsWith(kGroupPrefix) || roomId.contains(QLatin1Char('_'));
    // Without digits of its own the joined id would begin with a bare "_", so the room id is
    // returned untouched.
    if (roomId.isEmpty() || serverForm || digitsOnly(ownId).isEmpty()) return roomId;
    return resolveRoomId(ownId, roomId);
}

QString Message::toString() const {
    return QStringLiteral("Message(id: %1, roomId: %2, sender: %3, status: %4)")
        .arg(id, roomId, sender, status.toString());
}

bool operator==(const Message &a, const Message &b) {
    return a.id == b.id && a.roomId == b.roomId && a.sender == b.sender && a.text == b.text &&
           sameDateTime(a.timestamp, b.timestamp) && a.status == b.status && a.isRead == b.isRead &&
           a.reactions == b.reactions && a.imageUrl == b.imageUrl && a.videoUrl == b.videoUrl &&
           a.audioUrl == b.audioUrl && a.gifUrl == b.gifUrl && a.fileUrl == b.fileUrl && a.fileName == b.fileName &&
           a.fileSizeBytes == b.fileSizeBytes && a.audioSamples == b.audioSamples && a.replyToId == b.replyToId &&
           a.isEdited == b.isEdited && a.isPinned == b.isPinned && a.isFilePinned == b.isFilePinned &&
           a.pollData == b.pollData && a.eventData == b.eventData && a.locationData == b.locationData &&
           a.pendingDecryptCiphertext == b.pendingDecryptCiphertext && a.groupContentKey == b.groupContentKey &&
           a.arrivedUnsealed == b.arrivedUnsealed;
}

// Hashes a subset of the fields that equality compares. Messages differing only in the others,
// such as reactions, share a hash and are told apart by `==`. A missing text and an empty one also
// hash alike.
size_t qHash(const Message &message, size_t seed) {
    const auto text = [](const std::optional<QString> &value) { return value.value_or(QString()); };
    return qHashMulti(seed, message.id, message.roomId, message.sender, message.text, message.timestamp,
                      message.status, message.isRead, text(message.replyToId), message.isEdited,
                      text(message.pendingDecryptCiphertext), text(message.fileUrl), text(message.gifUrl));
}

MessageMediaRefs MessageMediaRefs::of(const Message &message) {
    // The values are matched by position, so they must follow the declaration order of
    // `MessageMediaRefs`; two swapped URLs would still compile.
    return MessageMediaRefs{message.id,       message.roomId,   message.fileName, message.fileUrl,
                            message.imageUrl, message.videoUrl, message.audioUrl, message.gifUrl,
                            message.groupContentKey};
}

} // namespace velorin
