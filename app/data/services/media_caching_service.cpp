/*
 * Fetches the media that one message refers to and leaves it in the shared media cache. The
 * comma-separated URL fields become lists, the content key is decoded and its length checked, and
 * each URL is paired with a file extension and a cache key in one ordered list. That list is cut
 * at the limit before the first download starts, and the coroutine ends once the last download has
 * ended.
 */
#include "data/services/media_caching_service.h"

#include "core/crypto/strict_codec.h"
#include "core/utils/log.h"
#include "data/local/media_cache.h"
#include "data/local/media_cache_keys.h"

#include <QStringList>

#include <vector>

namespace velorin {

namespace {

constexpr const char *kTag = "[MediaCachingService]";
constexpr int kContentKeyBytes = 32;

QString present(const std::optional<QString> &field) {
    return field ? field->trimmed() : QString();
}

// A field of URLs joined with ",", each trimmed, blanks dropped.
QStringList urlsOf(const std::optional<QString> &field) {
    // Positions count the kept URLs alone: "a, ,b" gives a at 0 and b at 1, and these positions go
    // into the cache keys.
    QStringList urls;
    if (!field) return urls;
    for (const auto &part : field->split(QLatin1Char(',')))
        if (const QString url = part.trimmed(); !url.isEmpty()) urls.append(url);
    return urls;
}

} // namespace

MediaCachingService::MediaCachingService(std::shared_ptr<MediaCache> cache) : m_cache(std::move(cache)) {}

QCoro::Task<void> MediaCachingService::cacheMediaIfAny(MessageMediaRefs refs) {
    const QStringList images = urlsOf(refs.imageUrl);
    const QStringList videos = urlsOf(refs.videoUrl);
    const QStringList gifs = urlsOf(refs.gifUrl);
    const QString audio = present(refs.audioUrl);
    const QString file = present(refs.fileUrl);
    if (images.isEmpty() && videos.isEmpty() && gifs.isEmpty() && audio.isEmpty() && file.isEmpty()) co_return;

    if (!refs.groupContentKey || refs.groupContentKey->isEmpty()) {
        logTagged(kTag) << "no content key for " + refs.messageId + " -- not caching.";
        co_return;
    }
    const auto key = decodeBase64Strict(*refs.groupContentKey);
    // The length is checked besides the encoding, since text can be valid base64 and still hold,
    // say, 16 bytes instead of 32.
    if (!key || key->size() != kContentKeyBytes) {
        const QString failure = key ? QStringLiteral("the key is %1 bytes long, not %2").arg(key->size()).arg(kContentKeyBytes)
                                    : QStringLiteral("not base64");
        logTagged(kTag) << "malformed content key for " + refs.messageId + ": " + failure;
        co_return;
    }

    // The cache outlives this call whoever started it without waiting.
    auto cache = m_cache;
    const QString id = refs.messageId;
    struct Fetch {
        QString extension;
        QString cacheKey;
        QString url;
    };
    std::vector<Fetch> fetches;
    for (int i = 0; i < images.size(); ++i) fetches.push_back({QStringLiteral("jpg"), MediaCacheKeys::image(id, i), images[i]});
    for (int i = 0; i < videos.size(); ++i) fetches.push_back({QStringLiteral("mp4"), MediaCacheKeys::video(id, i), videos[i]});
    if (!audio.isEmpty()) fetches.push_back({QStringLiteral("m4a"), MediaCacheKeys::single(id), audio});
    // The GIF key also takes the number of GIFs, which is the full count of the message even when
    // the list is cut below.
    for (int i = 0; i < gifs.size(); ++i)
        fetches.push_back({QStringLiteral("gif"), MediaCacheKeys::gif(id, i, int(gifs.size())), gifs[i]});
    if (!file.isEmpty())
        fetches.push_back({MediaCacheKeys::fileExtension(refs.fileName.value_or(QString())), MediaCacheKeys::single(id), file});
    // The cut comes from the end: 30 images, a voice message and 3 GIFs make 34 entries, so the
    // last two GIFs are dropped.
    if (fetches.size() > size_t(kMaxMediaPerMessage)) {
        logTagged(kTag) << QStringLiteral("%1 lists %2 media; the first %3 are fetched")
                               .arg(id)
                               .arg(fetches.size())
                               .arg(kMaxMediaPerMessage);
        fetches.resize(kMaxMediaPerMessage);
    }
    // A QCoro task starts running when it is created, so the downloads overlap; awaiting them in
    // turn only waits for the ones still running.
    std::vector<QCoro::Task<std::optional<QString>>> downloads;
    for (const auto &fetch : fetches) downloads.push_back(cache->cacheFromUrl(fetch.extension, fetch.cacheKey, fetch.url, key));
    for (auto &download : downloads) co_await download;
}

} // namespace velorin
