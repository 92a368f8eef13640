#include "ui/chat/viewers/viewer_images.h"

#include "core/utils/image_at_width.h"

#include <QImageReader>

namespace velorin {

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

} // namespace velorin
