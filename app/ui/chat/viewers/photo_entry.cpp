#include "ui/chat/viewers/photo_entry.h"

#include "data/local/media_cache_keys.h"
#include "ui/chat/message_media.h"

namespace velorin {

QString PhotoEntry::cacheKey() const {
    return MediaCacheKeys::image(messageId, index);
}

QList<PhotoEntry> photoEntriesOf(const QList<Message> &messages) {
    QList<PhotoEntry> photos;
    for (const Message &message : messages) {
        const QStringList urls = message_media::urlList(message.imageUrl);
        for (int i = 0; i < urls.size(); ++i) photos.append({message.id, i, urls[i]});
    }
    return photos;
}

int photoPosition(const QList<PhotoEntry> &photos, const QString &messageId, int index) {
    for (int i = 0; i < photos.size(); ++i)
        if (photos[i].messageId == messageId && photos[i].index == index) return i;
    return 0;
}

} // namespace velorin
