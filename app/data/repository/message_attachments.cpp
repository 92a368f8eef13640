/*
 * Gathers from a message the parts that travel beside its text; the id, room and text are left for
 * the caller to pass separately.
 */
#include "data/repository/message_attachments.h"

#include "models/message.h"

namespace velorin {

MessageAttachments MessageAttachments::of(const Message &message) {
    MessageAttachments attachments;
    attachments.imageUrl = message.imageUrl;
    attachments.videoUrl = message.videoUrl;
    attachments.gifUrl = message.gifUrl;
    attachments.audioUrl = message.audioUrl;
    attachments.audioSamples = message.audioSamples;
    attachments.fileUrl = message.fileUrl;
    attachments.fileName = message.fileName;
    attachments.fileSizeBytes = message.fileSizeBytes;
    attachments.replyToId = message.replyToId;
    attachments.pollData = message.pollData;
    attachments.eventData = message.eventData;
    attachments.locationData = message.locationData;
    // Taken along so that a repeated send seals under the key the message already has.
    attachments.groupContentKey = message.groupContentKey;
    return attachments;
}

} // namespace velorin
