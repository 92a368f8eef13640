#pragma once

#include "data/local/media_cache.h"

#include <QList>
#include <QStringList>

namespace velorin::test {

// Records the profile photos it was asked to cache and answers `cachedPath`;
// records evictions.
class FakeMediaCache : public MediaCache {
public:
    struct ProfilePhoto {
        QString phone;
        QString photoUrl;
    };

    QCoro::Task<std::optional<QString>> cacheProfilePhoto(QString phone, QString photoUrl) override;
    QCoro::Task<void> evictForMessage(QString messageId) override;
    QCoro::Task<void> clearAll() override;

    std::optional<QString> cachedPath = QStringLiteral("/cache/profile_photo.jpg");
    bool fail = false;
    QList<ProfilePhoto> profilePhotos;
    QStringList evictedMessages;
    int clears = 0;
};

} // namespace velorin::test
