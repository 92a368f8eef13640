/*
 * Renders avatars on demand and keeps the results in one cost-limited store for the whole process.
 * A request builds a text key from what affects the picture, returns the held image on a hit, and
 * otherwise renders, stores and returns a new one.
 */
#include "ui/avatar/avatar_pixmap_cache.h"

#include "core/avatar/avatar_config.h"
#include "core/avatar/avatar_pose.h"
#include "core/avatar/avatar_renderer.h"


#include <cmath>

namespace velorin {

AvatarPixmapCache::AvatarPixmapCache(qsizetype budgetBytes) : m_cache(budgetBytes) {}

AvatarPixmapCache &AvatarPixmapCache::shared() {
    static AvatarPixmapCache cache;
    return cache;
}

QImage AvatarPixmapCache::pixmap(const AvatarConfig &config, const QString &encoded, const AvatarPose *pose,
                                  bool circular, int side, qreal devicePixelRatio) {
    // Rounds up to device pixels: 35 px at a ratio of 1.5 gives 53. At least 1, so that the
    // renderer is not asked for an empty image.
    const int pixels = std::max(1, int(std::ceil(side * devicePixelRatio)));
    // The ratio is in the key beside the pixel count because 100 px at 1 and 50 px at 2 both need
    // 100 pixels, yet the stored images carry different ratios.
    const QString key = encoded + QLatin1Char('|') + (pose ? pose->id : QString()) + QLatin1Char('|') +
                        QString::number(int(circular)) + QLatin1Char('|') + QString::number(pixels) +
                        QLatin1Char('|') + QString::number(devicePixelRatio);
    if (const QImage *held = m_cache.object(key)) return *held;
    ++m_paints;
    QImage painted = renderAvatarImage(config, circular, pose, pixels);
    painted.setDevicePixelRatio(devicePixelRatio);
    const qsizetype bytes = qsizetype(pixels) * pixels * 4;
    // The cache owns the new image and deletes it at once if its cost exceeds the whole budget, so
    // the local `painted` is what gets returned.
    m_cache.insert(key, new QImage(painted), bytes);
    return painted;
}

} // namespace velorin
