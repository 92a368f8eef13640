#include "support/fakes/fake_media_cache.h"

#include "core/utils/app_exception.h"

namespace velorin::test {

QCoro::Task<std::optional<QString>> FakeMediaCache::cacheProfilePhoto(QString phone, QString photoUrl) {
    profilePhotos.append(ProfilePhoto{phone, photoUrl});
    if (fail) throw AppException(QStringLiteral("profile photo download failed"));
    std::optional<QString> answer = cachedPath;
    co_return answer;
}

QCoro::Task<void> FakeMediaCache::evictForMessage(QString messageId) {
    evictedMessages.append(messageId);
    co_return;
}

QCoro::Task<void> FakeMediaCache::clearAll() {
    ++clears;
    co_return;
}

} // namespace velorin::test
