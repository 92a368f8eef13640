#include "ui/components/avatar_photos.h"

#include "core/utils/async.h"
#include "core/utils/image_at_width.h"
#include "core/utils/run_in_background.h"
#include "data/local/media_cache.h"
#include "data/local/media_cache_keys.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace velorin {

namespace {
constexpr const char *kTag = "[Velorin avatar]";
// A few screens of rows in the sizes they use.
constexpr int kKeptPhotos = 400;
} // namespace

AvatarPhotos::AvatarPhotos(std::shared_ptr<MediaCache> cache, QObject *parent)
    : QObject(parent), m_cache(std::move(cache)), m_photos(kKeptPhotos) {
    connect(m_cache.get(), &MediaCache::changed, this, &AvatarPhotos::cacheChanged);
}

QPixmap AvatarPhotos::photo(const QString &ownerId, const QString &photoUrl, int sizePx) {
    if (photoUrl.isEmpty()) return {};
    ensureCached(ownerId, photoUrl);
    const QString owner = ownerId + QLatin1Char('\n') + photoUrl;
    const QString key = owner + QLatin1Char('\n') + QString::number(sizePx);
    const Kept *kept = m_photos.object(key);
    if (kept && kept->generation == m_generation) return kept->photo;
    if (m_missing.contains(owner)) return {};
    // Drawn while the file as it is now is decoded, unless it is gone.
    const QPixmap earlier = kept ? kept->photo : QPixmap();
    decode(owner, key, ownerId, sizePx);
    return m_missing.contains(owner) ? QPixmap() : earlier;
}

void AvatarPhotos::decode(const QString &owner, const QString &key, const QString &ownerId, int sizePx) {
    if (m_decoding.contains(key)) return;
    const auto path = m_cache->profilePhotoPath(ownerId);
    if (!path) {
        m_missing.insert(owner);
        m_photos.remove(key);
        return;
    }
    m_decoding.insert(key);
    detach(decodeInBackground(owner, key, *path, sizePx), kTag);
}

QCoro::Task<void> AvatarPhotos::decodeInBackground(QString owner, QString key, QString path, int sizePx) {
    QPointer self(this);
    const int generation = m_generation;
    auto image = co_await decodeRound(path, sizePx);
    if (!self) co_return;
    m_decoding.remove(key);
    if (image.isNull()) {
        m_photos.remove(key);
        // A file read before the cache changed may be the one it replaced:
        // only a file as the cache holds it now is taken as unusable.
        if (generation == m_generation) m_missing.insert(owner);
    } else {
        m_photos.insert(key, new Kept{QPixmap::fromImage(image), generation});
    }
    // A decode can end before it is awaited, inside the `photo` call that
    // started it: heard there, the painter's new photo would be overwritten
    // by that call's answer.
    QMetaObject::invokeMethod(this, &AvatarPhotos::changed, Qt::QueuedConnection);
}

QCoro::Task<QImage> AvatarPhotos::decodeRound(QString path, int sizePx) {
    auto round = [path, sizePx] { return roundPhoto(path, sizePx); };
    auto image = co_await runInBackground(std::move(round));
    co_return image;
}

QImage AvatarPhotos::roundPhoto(const QString &path, int sizePx) {
    if (sizePx <= 0) return {};
    const QImage cover = readImageCovering(path, QSize(sizePx, sizePx));
    if (cover.isNull()) return {};
    QImage round(sizePx, sizePx, QImage::Format_ARGB32_Premultiplied);
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, sizePx, sizePx));
    painter.setClipPath(circle);
    painter.drawImage(QPoint(0, 0), cover);
    return round;
}

void AvatarPhotos::ensureCached(const QString &ownerId, const QString &photoUrl) {
    const QString request = ownerId + QLatin1Char('\n') + photoUrl;
    if (m_requested.contains(request)) return;
    m_requested.insert(request);
    detachHolding(m_cache, m_cache->cacheProfilePhoto(ownerId, photoUrl), kTag);
}

void AvatarPhotos::cacheChanged() {
    // Kept photos are drawn until they are decoded again from the files as they are now.
    ++m_generation;
    m_missing.clear();
    Q_EMIT changed();
}

} // namespace velorin
