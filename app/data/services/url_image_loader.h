#pragma once

#include "core/config/server_endpoint.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class MediaCache;

// The one way screens get an image named by a URL (zoomed photos, group
// photos, maps, previews, pager pages): only from the configured server
// (https, or the loopback relay of a development build), through the media
// cache's files (fetched once, kept on disk), refused above a size cap, and
// decoded off the UI thread. Each failure is logged and answers none.
// Pictures of other hosts (static maps, link previews) come only through a
// source added for them, which brings its own address rules and limits;
// they are not kept on disk.
class UrlImageLoader {
public:
    static constexpr qint64 kMaxBytes = 20 * 1024 * 1024;

    struct OutsideSource {
        std::function<bool(const QUrl &url)> accepts;
        // The picture's bytes; raises on any failure.
        std::function<QCoro::Task<QByteArray>(QUrl url)> fetch;
    };

    UrlImageLoader(std::shared_ptr<MediaCache> cache, ServerEndpoint server, QList<OutsideSource> outside = {});

    // The cache key of a URL's image: its own space beside message media
    // and profile photos.
    static QString cacheKey(const QString &url);
    bool isAllowed(const QString &url) const;

    // The image at most `width` pixels wide (0: its own size).
    QCoro::Task<std::optional<QImage>> load(QString url, int width = 0);
    // The cached file of the URL's image, fetched when needed: for pictures
    // shown from their file (animations).
    QCoro::Task<std::optional<QString>> fetch(QString url);

private:
    QCoro::Task<std::optional<QImage>> loadOutside(QString url, OutsideSource source);

    std::shared_ptr<MediaCache> m_cache;
    ServerEndpoint m_server;
    QList<OutsideSource> m_outside;
};

} // namespace velorin
