/*
 * Plays the media cache without touching the disk: lookups read the `files` map, while the caching
 * calls write down their arguments and answer a path. Those paths are not entered in `files`, so a
 * lookup misses a file that was just "cached" until a test calls `putFile`. Evictions and the
 * clearing leave `files` alone too.
 */
#include "support/fakes/fake_media_cache.h"

#include "core/utils/app_exception.h"
#include "data/local/cached_files_kept_exception.h"

namespace velorin::test {

std::optional<QString> FakeMediaCache::localPathFor(const QString &key) {
    if (!files.contains(key)) return std::nullopt;
    return files.value(key);
}

void FakeMediaCache::putFile(const QString &key, const QString &path) {
    files.insert(key, path);
    // Comes after the insert, so a watcher that looks the key up at once finds the path.
    Q_EMIT changed();
}

std::optional<QString> FakeMediaCache::profilePhotoPath(const QString &) {
    return std::nullopt;
}

bool FakeMediaCache::isCached(const QString &key) {
    ++singleLookups;
    return files.contains(key);
}

QCoro::Task<QSet<QString>> FakeMediaCache::cachedAmong(QStringList keys) {
    ++manyKeyLookups;
    QSet<QString> present;
    for (const QString &key : std::as_const(keys))
        if (files.contains(key)) present.insert(key);
    co_return present;
}

QCoro::Task<std::optional<QString>> FakeMediaCache::cacheFromUrl(QString extension, QString key, QString url,
                                                                 std::optional<QByteArray> decryptionKey) {
    downloads.append(Download{extension, key, url, decryptionKey});
    // For a URL not in `served`, key "m1" and extension "jpg" give "/cache/m1.jpg".
    std::optional<QString> answer = served.contains(url) ? served.value(url)
                                                         : QStringLiteral("/cache/") + key + QLatin1Char('.') + extension;
    co_return answer;
}

QCoro::Task<std::optional<QString>> FakeMediaCache::cacheLocalFile(QString extension, QString key, QString) {
    copiedKeys.append(key);
    std::optional<QString> answer = QStringLiteral("/cache/") + key + QLatin1Char('.') + extension;
    co_return answer;
}

QCoro::Task<std::optional<QString>> FakeMediaCache::cacheProfilePhoto(QString phone, QString photoUrl) {
    profilePhotos.append(ProfilePhoto{phone, photoUrl});
    if (fail) throw AppException(QStringLiteral("profile photo download failed"));
    // A test can set `cachedPath` to nullopt for a call that answers no path without throwing.
    std::optional<QString> answer = cachedPath;
    co_return answer;
}

QCoro::Task<void> FakeMediaCache::evict(QString key) {
    // Takes off one entry per call, so a key listed twice fails twice. A failed try does not reach
    // `evictedKeys`.
    if (failingEvictions.removeOne(key)) throw AppException(QStringLiteral("the file could not be deleted"));
    evictedKeys.append(key);
    co_return;
}

QCoro::Task<void> FakeMediaCache::evictForMessage(QString messageId) {
    evictedMessages.append(messageId);
    // A message without an entry gives an empty list, which means success. Unlike in `evict`, the
    // request is recorded before the throw, and the failure repeats on later calls.
    const QStringList stuck = stuckFilesOf.value(messageId);
    if (!stuck.isEmpty()) throw CachedFilesKeptException(QStringLiteral("cached files could not be deleted"), stuck);
    co_return;
}

QCoro::Task<void> FakeMediaCache::clearAll() {
    ++clears;
    if (!stuckFilesOfAll.isEmpty())
        throw CachedFilesKeptException(QStringLiteral("cached files could not be deleted"), stuckFilesOfAll);
    co_return;
}

} // namespace velorin::test
