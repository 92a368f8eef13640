#pragma once

#include <QCache>
#include <QImage>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

namespace velorin {

// Photos decoded for their carousel pages, shared by every bubble of a
// chat. Each is decoded once, off the UI thread, at the page's width in
// device pixels, and cut to the square it fills, so painting a page is a
// plain copy; pages are kept while they fit the memory budget (the oldest
// unused go first), so a chat scrolled back shows its photos at once.
class DecodedPhotoCache {
public:
    static constexpr qint64 kBudgetBytes = 64 * 1024 * 1024;

    explicit DecodedPhotoCache(qint64 budgetBytes = kBudgetBytes);

    // The page of the file at that size when it is decoded already (the
    // file as it is now: a replaced file is decoded again).
    std::optional<QImage> find(const QString &path, int side);
    // Decodes the file for a square page `side` device pixels wide: the
    // middle square of the picture, cut before it is decoded and scaled. A
    // null image when the file is no image or is too thin to cover a square.
    static QCoro::Task<QImage> decode(std::shared_ptr<DecodedPhotoCache> self, QString path, int side);
    // The decoding itself, blocking (the benchmark times it).
    static QImage pageOf(const QString &path, int side);

    qint64 usedBytes() const { return m_pages.totalCost(); }
    qint64 budgetBytes() const { return m_pages.maxCost(); }

private:
    static QString keyOf(const QString &path, int side);

    QCache<QString, QImage> m_pages;
};

} // namespace velorin
