#include "core/utils/image_at_width.h"

#include <QImageIOHandler>
#include <QImageReader>

namespace velorin {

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

} // namespace velorin
