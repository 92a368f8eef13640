/*
 * Loads images named by a URL along two paths, chosen by host. A URL on the configured server goes
 * through `fetch`, which has the media cache download it and answers a file path that `load` then
 * decodes. A URL claimed by an outside source goes through `loadOutside`, which keeps the bytes in
 * memory only. Both paths check the size cap before decoding, and both answer an empty optional on
 * failure.
 */
#include "data/services/url_image_loader.h"

#include "core/utils/image_at_width.h"
#include "core/utils/run_in_background.h"
#include "data/local/media_cache.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin image]";

// The URL as a log may show it: no query, fragment or user part.
QString shown(const QString &url) {
    return QUrl(url).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

} // namespace

UrlImageLoader::UrlImageLoader(std::shared_ptr<MediaCache> cache, ServerEndpoint server, QList<OutsideSource> outside)
    : m_cache(std::move(cache)), m_server(std::move(server)), m_outside(std::move(outside)) {}

// Hashing gives a key of fixed length: 10 characters of prefix and 64 hex digits, 74 in all,
// however long the URL is. The whole string is hashed, so the same address with another query is a
// separate entry.
QString UrlImageLoader::cacheKey(const QString &url) {
    return QStringLiteral("url_image_") +
           QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool UrlImageLoader::isAllowed(const QString &url) const {
    const QUrl address(url);
    return m_server.serves(address) ||
           std::any_of(m_outside.begin(), m_outside.end(), [&](const OutsideSource &source) { return source.accepts(address); });
}

QCoro::Task<std::optional<QImage>> UrlImageLoader::loadOutside(QString url, OutsideSource source) {
    QByteArray bytes;
    try {
        bytes = co_await source.fetch(QUrl(url));
    } catch (const std::exception &failure) {
        qDebug().noquote() << kTag << "not loaded:" << shown(url) << failure.what();
        co_return std::nullopt;
    }
    // The comparison is strict: exactly 20,971,520 bytes still pass, one more is refused.
    if (bytes.size() > kMaxBytes) {
        qDebug().noquote() << kTag << "refused, larger than the cap:" << shown(url);
        co_return std::nullopt;
    }
    auto decode = [bytes] { return QImage::fromData(bytes); };
    auto image = co_await runInBackground(std::move(decode));
    if (image.isNull()) {
        qDebug().noquote() << kTag << "not an image:" << shown(url);
        co_return std::nullopt;
    }
    co_return image;
}

QCoro::Task<std::optional<QString>> UrlImageLoader::fetch(QString url) {
    if (!m_server.serves(QUrl(url))) {
        qDebug().noquote() << kTag << "refused, not on the server:" << shown(url);
        co_return std::nullopt;
    }
    const QString key = cacheKey(url);
    // This local copy keeps the cache alive across the awaits below.
    auto cache = m_cache;
    auto path = co_await cache->cacheFromUrl(QStringLiteral("img"), key, url, std::nullopt);
    if (!path) co_return std::nullopt;
    if (QFileInfo(*path).size() > kMaxBytes) {
        qDebug().noquote() << kTag << "refused, larger than the cap:" << shown(url);
        // The size is known only once the file is on disk, so a refused file has to be dropped
        // from the cache again.
        co_await cache->evict(key);
        co_return std::nullopt;
    }
    co_return path;
}

QCoro::Task<std::optional<QImage>> UrlImageLoader::load(QString url, int width) {
    if (!m_server.serves(QUrl(url))) {
        // The first source in list order that accepts the URL wins. When none does, the URL falls
        // through to `fetch`, which logs and refuses it.
        const auto source = std::find_if(m_outside.begin(), m_outside.end(),
                                         [&](const OutsideSource &candidate) { return candidate.accepts(QUrl(url)); });
        if (source != m_outside.end()) {
            OutsideSource chosen = *source;
            auto image = co_await loadOutside(url, std::move(chosen));
            co_return image;
        }
    }
    auto path = co_await fetch(url);
    if (!path) co_return std::nullopt;
    const QString file = *path;
    auto decode = [file, width] { return readImageAtWidth(file, width); };
    auto image = co_await runInBackground(std::move(decode));
    if (image.isNull()) {
        qDebug().noquote() << kTag << "not an image:" << shown(url);
        co_return std::nullopt;
    }
    co_return image;
}

} // namespace velorin
