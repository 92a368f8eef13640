#pragma once

#include "models/message_media_refs.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace velorin {

class MediaCache;

// Downloads the encrypted media of one message into the media cache, opened
// with the message's content key, under the cache keys of the message's
// images, videos, GIFs, voice message and file. Never fails: a missing or
// malformed key is logged and nothing is fetched; each download logs its own
// failure. Media already cached are not fetched again. At most
// `kMaxMediaPerMessage` of one message are fetched, in the order images,
// videos, voice message, GIFs, file.
class MediaCachingService {
public:
    // The most media one message carries: more than a batch of picked photos
    // and videos needs. A message listing more has the rest left out, so that
    // one message cannot start downloads without end.
    static constexpr int kMaxMediaPerMessage = 32;

    explicit MediaCachingService(std::shared_ptr<MediaCache> cache);

    // Ends when every download it started has ended. The room id is not used.
    QCoro::Task<void> cacheMediaIfAny(MessageMediaRefs refs);

private:
    std::shared_ptr<MediaCache> m_cache;
};

} // namespace velorin
