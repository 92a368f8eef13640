/*
 * Reads the media fields of a message: splits URL lists, derives cache keys and tells real text
 * from placeholders. cacheKeys() counts with urlList(), so both agree on which entries exist.
 */
#include "ui/chat/message_media.h"

#include "data/local/media_cache_keys.h"
#include "models/wire_text.h"

namespace velorin::message_media {

QStringList urlList(const std::optional<QString> &field) {
    QStringList urls;
    if (!field) return urls;
    // The text "a, ,b" gives a and b, so b has index 1, not 2.
    for (const auto &piece : field->split(QLatin1Char(','))) {
        const QString url = piece.trimmed();
        if (!url.isEmpty()) urls.append(url);
    }
    return urls;
}

bool carriesMedia(const Message &message) {
    return message.imageUrl || message.videoUrl || message.audioUrl || message.gifUrl || message.fileUrl;
}

QStringList cacheKeys(const Message &message) {
    QStringList keys;
    const int photos = int(urlList(message.imageUrl).size());
    for (int i = 0; i < photos; ++i) keys.append(MediaCacheKeys::image(message.id, i));
    const int videos = int(urlList(message.videoUrl).size());
    for (int i = 0; i < videos; ++i) keys.append(MediaCacheKeys::video(message.id, i));
    const int gifs = int(urlList(message.gifUrl).size());
    for (int i = 0; i < gifs; ++i) keys.append(MediaCacheKeys::gif(message.id, i, gifs));
    // A single key even when both fields are set. A field set to an empty text counts here, while
    // an empty list above adds no key.
    if (message.audioUrl || message.fileUrl) keys.append(MediaCacheKeys::single(message.id));
    return keys;
}

bool hasRealText(const Message &message) {
    const QString text = message.text.trimmed();
    return !text.isEmpty() && !WireText::isPlaceholder(text);
}

} // namespace velorin::message_media
