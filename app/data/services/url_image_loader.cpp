#include "data/services/url_image_loader.h"

#include "core/utils/image_at_width.h"
#include "core/utils/run_in_background.h"
#include "data/local/media_cache.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFileInfo>
#include <QUrl>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin image]";

// The URL as a log may show it: no query, fragment or user part.
QString shown(const QString &url) {
    return QUrl(url).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

} // namespace

UrlImageLoader::UrlImageLoader(std::shared_ptr<MediaCache> cache, ServerEndpoint server)
    : m_cache(std::move(cache)), m_server(std::move(server)) {}

QString UrlImageLoader::cacheKey(const QString &url) {
    return QStringLiteral("url_image_") +
           QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool UrlImageLoader::isAllowed(const QString &url) const {
    return m_server.serves(QUrl(url));
}

QCoro::Task<std::optional<QString>> UrlImageLoader::fetch(QString url) {
    if (!isAllowed(url)) {
        qDebug().noquote() << kTag << "refused, not on the server:" << shown(url);
        co_return std::nullopt;
    }
    const QString key = cacheKey(url);
    auto cache = m_cache;
    auto path = co_await cache->cacheFromUrl(QStringLiteral("img"), key, url, std::nullopt);
    if (!path) co_return std::nullopt;
    if (QFileInfo(*path).size() > kMaxBytes) {
        qDebug().noquote() << kTag << "refused, larger than the cap:" << shown(url);
        co_await cache->evict(key);
        co_return std::nullopt;
    }
    co_return path;
}

QCoro::Task<std::optional<QImage>> UrlImageLoader::load(QString url, int width) {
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
