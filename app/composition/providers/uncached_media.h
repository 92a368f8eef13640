#pragma once

#include "data/local/media_cache.h"

namespace velorin {

// The media cache until the disk cache exists: nothing is downloaded or
// kept, so a profile photo has no cached file and there is nothing to evict.
class UncachedMedia : public MediaCache {
public:
    QCoro::Task<std::optional<QString>> cacheProfilePhoto(QString phone, QString photoUrl) override;
    QCoro::Task<void> evictForMessage(QString messageId) override;
    QCoro::Task<void> clearAll() override;
};

} // namespace velorin
