#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace velorin {

// The index of downloaded media files on disk.
class MediaCache {
public:
    virtual ~MediaCache() = default;

    // One cached profile photo per phone, under the cache key "profile_photo_"
    // and the phone; the URL last cached is remembered in the preference
    // "profile_photo_url_" and the phone. The same URL with its file present
    // answers the cached path; another URL evicts the old file and downloads
    // the new one. None when the download fails.
    virtual QCoro::Task<std::optional<QString>> cacheProfilePhoto(QString phone, QString photoUrl) = 0;

    // Removes every cached file of the message and its index entries.
    virtual QCoro::Task<void> evictForMessage(QString messageId) = 0;

    // Removes every cached file, the index entries and the stored index.
    virtual QCoro::Task<void> clearAll() = 0;
};

} // namespace velorin
