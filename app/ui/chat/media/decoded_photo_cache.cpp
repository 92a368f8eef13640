/*
 * Decodes photos to squares in the background and keeps them in a QCache that counts cost in
 * bytes. `decode` stores what `find` later looks up, both through `keyOf`.
 */
#include "ui/chat/media/decoded_photo_cache.h"

#include "core/utils/image_at_width.h"
#include "core/utils/run_in_background.h"

#include <QDateTime>
#include <QFileInfo>

namespace velorin {

DecodedPhotoCache::DecodedPhotoCache(qint64 budgetBytes) : m_pages(budgetBytes) {}

// Size and modification time are read from disk at each call, so a replaced file gets another key
// and its old page simply ages out.
QString DecodedPhotoCache::keyOf(const QString &path, int side) {
    const QFileInfo file(path);
    return QString::number(side) + QLatin1Char('\n') + QString::number(file.size()) + QLatin1Char('\n') +
           QString::number(file.lastModified().toMSecsSinceEpoch()) + QLatin1Char('\n') + path;
}

std::optional<QImage> DecodedPhotoCache::find(const QString &path, int side) {
    if (const QImage *page = m_pages.object(keyOf(path, side))) return *page;
    return std::nullopt;
}

QImage DecodedPhotoCache::pageOf(const QString &path, int side) {
    if (side <= 0) return {};
    const QImage square = readImageCovering(path, QSize(side, side));
    if (square.isNull()) return {};
    return square.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QCoro::Task<QImage> DecodedPhotoCache::decode(std::shared_ptr<DecodedPhotoCache> self, QString path, int side) {
    auto decodeOne = [path, side] { return pageOf(path, side); };
    auto page = co_await runInBackground(std::move(decodeOne));
    // The QCache owns the new QImage and deletes it at once if it exceeds the whole budget, so the
    // caller gets `page` itself. Failures are not stored.
    if (!page.isNull()) self->m_pages.insert(keyOf(path, side), new QImage(page), page.sizeInBytes());
    co_return page;
}

} // namespace velorin
