/*
 * Converts between stored rows and `Message` values in both directions. Reading copies each field
 * as it is, apart from the time. Writing distinguishes three cases per optional column: left out,
 * written as null, or written with a value, and `carried` makes that choice from the value and
 * from whether the message is deleted.
 */
#include "data/repository/message_mapper.h"

#include "data/local/tables/message_table.h"
#include "models/message.h"

namespace velorin {

namespace {

// Present when set; with `clear` present as null, so the column is emptied.
template <typename T>
ColumnValue<std::optional<T>> carried(const std::optional<T> &value, bool clear) {
    // An explicit empty optional, since `{}` would yield a column left out and the old value would
    // survive. With `clear` set even a present value is dropped: a file name on a deleted message
    // is written as null.
    if (clear) return std::optional<T>();
    if (value) return value;
    // Left out of the record: an update with no file name keeps the one stored.
    return {};
}

} // namespace

Message MessageMapper::toDomain(const MessageEntry &entry) {
    Message message;
    message.id = entry.id;
    message.roomId = entry.chatId;
    message.sender = entry.sender;
    message.text = entry.messageText;
    message.timestamp = QDateTime::fromMSecsSinceEpoch(entry.timestamp);
    message.status = entry.status;
    message.isRead = entry.isRead;
    message.reactions = entry.reactions;
    message.imageUrl = entry.imageUrl;
    message.videoUrl = entry.videoUrl;
    message.audioUrl = entry.audioUrl;
    message.gifUrl = entry.gifUrl;
    message.fileUrl = entry.fileUrl;
    message.fileName = entry.fileName;
    message.fileSizeBytes = entry.fileSizeBytes;
    message.audioSamples = entry.audioSamples;
    message.replyToId = entry.replyToId;
    message.isEdited = entry.isEdited;
    message.isPinned = entry.isPinned;
    message.isFilePinned = entry.isFilePinned;
    message.pollData = entry.pollData;
    message.eventData = entry.eventData;
    message.locationData = entry.locationData;
    message.pendingDecryptCiphertext = entry.pendingDecryptCiphertext;
    message.groupContentKey = entry.groupContentKey;
    message.arrivedUnsealed = entry.arrivedUnsealed;
    return message;
}

MessageEntryCompanion MessageMapper::toCompanion(const Message &message) {
    auto record = MessageEntryCompanion::insert(message.id, message.roomId, message.sender, message.text,
                                                message.timestamp.toMSecsSinceEpoch());
    record.status = message.status;
    record.isRead = message.isRead;
    record.reactions = message.reactions;
    record.isEdited = message.isEdited;
    record.isPinned = message.isPinned;
    record.isFilePinned = message.isFilePinned;
    // Assigned even when null, so storing a message that no longer has a waiting ciphertext
    // empties the column.
    record.pendingDecryptCiphertext = message.pendingDecryptCiphertext;
    record.arrivedUnsealed = message.arrivedUnsealed;
    // Kept apart from `carried`: null is never written for the key, so a deleted message keeps the
    // key stored for it.
    if (message.groupContentKey) record.groupContentKey = message.groupContentKey;

    // The marker text alone decides this, so it must be compared exactly as it is stored.
    const bool deleted = message.text == deletedMessageMarker;
    record.imageUrl = carried(message.imageUrl, deleted);
    record.videoUrl = carried(message.videoUrl, deleted);
    record.audioUrl = carried(message.audioUrl, deleted);
    record.gifUrl = carried(message.gifUrl, deleted);
    record.fileUrl = carried(message.fileUrl, deleted);
    record.fileName = carried(message.fileName, deleted);
    record.fileSizeBytes = carried(message.fileSizeBytes, deleted);
    record.audioSamples = carried(message.audioSamples, deleted);
    record.replyToId = carried(message.replyToId, deleted);
    record.pollData = carried(message.pollData, deleted);
    record.eventData = carried(message.eventData, deleted);
    record.locationData = carried(message.locationData, deleted);
    return record;
}

} // namespace velorin
