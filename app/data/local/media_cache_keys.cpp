/*
 * Builds cache keys from a message id and an index, and picks extensions from file names.
 */
#include "data/local/media_cache_keys.h"

namespace velorin {

QString MediaCacheKeys::image(const QString &messageId, int index) {
    return messageId + QStringLiteral("::") + QString::number(index);
}

QString MediaCacheKeys::video(const QString &messageId, int index) {
    // The letter keeps the kinds apart at equal index: "m1::0", "m1::v0" and "m1::g0" are three
    // keys.
    return messageId + QStringLiteral("::v") + QString::number(index);
}

QString MediaCacheKeys::gif(const QString &messageId, int index, int count) {
    if (count == 1) return messageId;
    return messageId + QStringLiteral("::g") + QString::number(index);
}

QString MediaCacheKeys::fileExtension(const QString &fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return QStringLiteral("bin");
    // "a.tar.gz" gives "gz"; a name ending in "." gives an empty extension.
    return fileName.mid(dot + 1);
}

QString MediaCacheKeys::sentFileExtension(const QString &fileName) {
    if (fileName.isEmpty()) return QStringLiteral("bin");
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // "README" stays "README" here, while `fileExtension` gives "bin".
    return dot < 0 ? fileName : fileName.mid(dot + 1);
}

} // namespace velorin
