#include "ui/components/avatar_photos.h"

#include "core/utils/async.h"
#include "data/local/media_cache.h"
#include "data/local/media_cache_keys.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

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
    if (const auto *kept = m_photos.object(key)) return *kept;
    if (m_missing.contains(owner)) return {};
    const auto path = m_cache->profilePhotoPath(ownerId);
    const QPixmap round = path ? roundPhoto(*path, sizePx) : QPixmap();
    if (round.isNull()) {
        m_missing.insert(owner);
        return {};
    }
    m_photos.insert(key, new QPixmap(round));
    return round;
}

QPixmap AvatarPhotos::roundPhoto(const QString &path, int sizePx) {
    QImageReader reader(path);
    const QSize original = reader.size();
    if (original.isValid()) reader.setScaledSize(original.scaled(sizePx, sizePx, Qt::KeepAspectRatioByExpanding));
    const QImage image = reader.read();
    if (image.isNull() || sizePx <= 0) return {};
    const QImage cover = image.scaled(sizePx, sizePx, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap round(sizePx, sizePx);
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, sizePx, sizePx));
    painter.setClipPath(circle);
    painter.drawImage(QPoint((sizePx - cover.width()) / 2, (sizePx - cover.height()) / 2), cover);
    return round;
}

void AvatarPhotos::ensureCached(const QString &ownerId, const QString &photoUrl) {
    const QString request = ownerId + QLatin1Char('\n') + photoUrl;
    if (m_requested.contains(request)) return;
    m_requested.insert(request);
    detachHolding(m_cache, m_cache->cacheProfilePhoto(ownerId, photoUrl), kTag);
}

void AvatarPhotos::cacheChanged() {
    m_photos.clear();
    m_missing.clear();
    Q_EMIT changed();
}

} // namespace velorin
