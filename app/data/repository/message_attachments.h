#pragma once

#include "models/event_data.h"
#include "models/location_data.h"
#include "models/poll_data.h"

#include <QList>
#include <QString>

#include <optional>

namespace velorin {

struct Message;

// What an outgoing message may carry besides its text; each part is optional.
struct MessageAttachments {
    std::optional<QString> imageUrl;
    std::optional<QString> videoUrl;
    std::optional<QString> gifUrl;
    std::optional<QString> audioUrl;
    std::optional<QList<double>> audioSamples;
    std::optional<QString> fileUrl;
    std::optional<QString> fileName;
    std::optional<qint64> fileSizeBytes;
    std::optional<QString> replyToId;
    std::optional<PollData> pollData;
    std::optional<EventData> eventData;
    std::optional<LocationData> locationData;
    // Base64 of the message's content key, once it has one.
    std::optional<QString> groupContentKey;

    // What a stored message carries, to send it again as it was.
    static MessageAttachments of(const Message &message);
};

} // namespace velorin
