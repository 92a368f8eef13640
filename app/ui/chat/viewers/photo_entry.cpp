/*
 * Builds a photo's cache key from its message and index alone, leaving the URL out.
 */
#include "ui/chat/viewers/photo_entry.h"

#include "data/local/media_cache_keys.h"

namespace velorin {

QString PhotoEntry::cacheKey() const {
    return MediaCacheKeys::image(messageId, index);
}

} // namespace velorin
