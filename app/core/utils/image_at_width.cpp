#include "core/utils/image_at_width.h"

#include <QImageIOHandler>
#include <QImageReader>

#include <algorithm>

namespace velorin {

namespace {

bool tooThin(QSize size) {
    const qint64 longSide = std::max(size.width(), size.height());
    const qint64 shortSide = std::min(size.width(), size.height());
    return longSide > shortSide * kMaxCoverAspect;
}

// The middle of a picture of `size` with the proportions of `box`: what of
// the picture shows when it covers the box.
QRect coveringCut(QSize size, QSize box) {
    const QSize cut = box.scaled(size, Qt::KeepAspectRatio).boundedTo(size).expandedTo(QSize(1, 1));
    return {QPoint((size.width() - cut.width()) / 2, (size.height() - cut.height()) / 2), cut};
}

} // namespace

bool mayDecode(QSize stated) {
    return !stated.isValid() || qint64(stated.width()) * stated.height() <= kMaxStatedPixels;
}

QImage readImageAtWidth(const QString &path, int width) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!mayDecode(stored)) return {};
    if (width > 0 && stored.isValid()) {
        // The reader scales the picture as stored, before its turn: a photo
        // turned a quarter shows its stored height as its width.
        const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        const QSize shown = turned ? stored.transposed() : stored;
        if (shown.width() > width) {
            const QSize scaledShown(width, std::max(1, qRound(double(shown.height()) * width / shown.width())));
            reader.setScaledSize(turned ? scaledShown.transposed() : scaledShown);
        }
    }
    return reader.read();
}

// Qt's JPEG reader scales while it decodes, with a filter of its own that
// softens fine detail such as a photo's small text. It only brings a photo
// down to twice the size wanted, which still spares memory, and a smooth
// scale makes the rest.
QImage readImageWithin(const QString &path, QSize bound) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    QSize size = reader.size();
    if (!mayDecode(size)) return {};
    if (turned) size.transpose();
    if (!size.isValid() || !bound.isValid()) return reader.read();
    const QSize scaled = size.scaled(bound, Qt::KeepAspectRatio);
    if (scaled.width() >= size.width() || scaled.height() >= size.height()) return reader.read();
    QSize decoded = scaled;
    if (reader.format() == "jpeg") {
        decoded = scaled * 2;
        if (decoded.width() >= size.width() || decoded.height() >= size.height()) decoded = size;
    }
    // The reader scales before it turns.
    if (decoded != size) reader.setScaledSize(turned ? decoded.transposed() : decoded);
    const QImage image = reader.read();
    if (image.isNull() || image.size() == scaled) return image;
    return image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage readImageCovering(const QString &path, QSize box) {
    if (box.isEmpty()) return {};
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!mayDecode(stored)) return {};
    QImage image;
    if (stored.isValid()) {
        if (tooThin(stored)) return {};
        // The reader cuts and scales the picture as stored, before its turn;
        // the middle of it is the middle of the turned picture too.
        const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        const QSize storedBox = turned ? box.transposed() : box;
        const QRect cut = coveringCut(stored, storedBox);
        reader.setClipRect(cut);
        if (cut.width() > storedBox.width()) reader.setScaledSize(storedBox);
        image = reader.read();
    } else {
        const QImage whole = reader.read();
        if (whole.isNull() || tooThin(whole.size())) return {};
        image = whole.copy(coveringCut(whole.size(), box));
    }
    if (image.isNull() || image.size() == box) return image;
    return image.scaled(box, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace velorin
