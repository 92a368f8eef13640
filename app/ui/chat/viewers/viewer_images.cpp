#include "ui/chat/viewers/viewer_images.h"

#include "core/utils/image_at_width.h"

#include <QImageReader>

namespace velorin {

namespace {

QImage readScaled(const QString &path, QSize bound, Qt::AspectRatioMode mode) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    QSize size = reader.size();
    if (!mayDecode(size)) return {};
    if (turned) size.transpose();
    if (size.isValid() && bound.isValid()) {
        QSize scaled = size.scaled(bound, mode);
        if (scaled.width() < size.width() && scaled.height() < size.height()) {
            // The reader scales before it turns.
            if (turned) scaled.transpose();
            reader.setScaledSize(scaled);
        }
    }
    return reader.read();
}

} // namespace

QImage readImageWithin(const QString &path, QSize bound) {
    return readScaled(path, bound, Qt::KeepAspectRatio);
}

} // namespace velorin
