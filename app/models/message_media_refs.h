#pragma once

#include <QString>

#include <optional>

namespace velorin {

struct Message;

// The media of one message that are to be downloaded and cached.
struct MessageMediaRefs {
    QString messageId;
    QString roomId;
    std::optional<QString> fileName;
    std::optional<QString> fileUrl;
    std::optional<QString> imageUrl;
    std::optional<QString> videoUrl;
    std::optional<QString> audioUrl;
    std::optional<QString> gifUrl;
    // Base64 of the content key the media are sealed with; none for plain media.
    std::optional<QString> groupContentKey;

    // What a stored message carries.
    static MessageMediaRefs of(const Message &message);
};

} // namespace velorin
