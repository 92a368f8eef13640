/*
 * Turns messages into gallery entries, one for each photo or video URL, and derives from an
 * entry's message id, index and kind the key of its cached file.
 */
#include "ui/chat/viewers/media_entry.h"

#include "data/local/media_cache_keys.h"
#include "ui/chat/message_media.h"

namespace velorin {

QString MediaEntry::cacheKey() const {
    return isVideo ? MediaCacheKeys::video(messageId, index) : MediaCacheKeys::image(messageId, index);
}

QList<MediaEntry> mediaEntriesOf(const QList<Message> &messages) {
    QList<MediaEntry> entries;
    for (const Message &message : messages) {
        const QStringList photos = message_media::urlList(message.imageUrl);
        // Photos and videos are numbered separately: two photos and one video get 0, 1 and then 0.
        for (int i = 0; i < photos.size(); ++i) entries.append({message.id, i, photos[i], false, message.timestamp});
        const QStringList videos = message_media::urlList(message.videoUrl);
        for (int i = 0; i < videos.size(); ++i) entries.append({message.id, i, videos[i], true, message.timestamp});
    }
    return entries;
}

} // namespace velorin
