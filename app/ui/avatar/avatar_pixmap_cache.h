#pragma once

#include <QCache>
#include <QImage>
#include <QString>

namespace velorin {

struct AvatarConfig;
struct AvatarPose;

// Painted avatars (held as images, which outlive the application object
// safely) shared by every avatar view, so that a view shown again, or
// the many option tiles of the editor, do not paint a whole avatar each time.
// Keyed by the encoded configuration, pose, form, size and pixel ratio; held
// within a byte budget, the least recently used leaving first. UI thread only.
class AvatarPixmapCache {
public:
    static constexpr qsizetype kDefaultBudgetBytes = 24 * 1024 * 1024;

    explicit AvatarPixmapCache(qsizetype budgetBytes = kDefaultBudgetBytes);

    static AvatarPixmapCache &shared();

    // `encoded` is the configuration's `encode` text, which the caller
    // usually holds already.
    QImage pixmap(const AvatarConfig &config, const QString &encoded, const AvatarPose *pose, bool circular,
                   int side, qreal devicePixelRatio);

    qsizetype bytesHeld() const { return m_cache.totalCost(); }
    qsizetype budgetBytes() const { return m_cache.maxCost(); }
    int paints() const { return m_paints; }
    void clear() { m_cache.clear(); }

private:
    QCache<QString, QImage> m_cache;
    int m_paints = 0;
};

} // namespace velorin
