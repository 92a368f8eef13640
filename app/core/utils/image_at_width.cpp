#include "core/utils/image_at_width.h"

#include "core/utils/jpeg_layout.h"

#include <QImageIOHandler>
#include <QImageReader>
#include <QThreadPool>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>

namespace velorin {

namespace {

// A JPEG head that cannot be walked is counted as the costliest common
// layout: four components at full resolution, two bytes per coefficient.
constexpr qint64 kUnknownJpegBytesPerPixel = 8;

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

// Qt's JPEG reader shrinks a cut while it decodes only by a power of two
// (up to 8) that divides the cut's place and size; any other cut it decodes
// at a larger scale, three times the pixels of a camera photo's page. The
// cut is moved and narrowed by a few pixels of the stored picture onto the
// largest such step that still leaves it at least the box.
QRect onScaleStep(QRect cut, QSize box) {
    for (int step = 8; step > 1; step /= 2) {
        const QRect aligned(cut.x() / step * step, cut.y() / step * step, cut.width() / step * step,
                            cut.height() / step * step);
        if (aligned.width() >= box.width() * step && aligned.height() >= box.height() * step) return aligned;
    }
    return cut;
}

// A size no larger than `bound`, with the proportions of `size`; `size`
// itself when it fits.
QSize fittedWithin(QSize size, QSize bound) {
    if (!bound.isValid()) return size;
    const QSize scaled = size.scaled(bound, Qt::KeepAspectRatio);
    if (scaled.width() >= size.width() || scaled.height() >= size.height()) return size;
    return scaled;
}

// A size at most `width` wide, with the proportions of `size`; `size` itself
// when it is narrower or `width` is 0.
QSize atWidth(QSize size, int width) {
    if (width <= 0 || size.width() <= width) return size;
    return {width, std::max(1, qRound(double(size.height()) * width / size.width()))};
}

// The form of a decoded picture that smooth scaling reads as it is, so that
// scaling a part of it copies neither the part nor the whole.
QImage::Format scalableFormat(const QImage &image) {
    const bool alpha = image.hasAlphaChannel();
    if (image.depth() > 32) return alpha ? QImage::Format_RGBA64_Premultiplied : QImage::Format_RGBX64;
    return alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

// What decoding a whole picture holds at its peak: the image as its reader
// gives it, then either its copy turned a quarter or its copy in a form of
// another depth that scales smoothly (a form of the same depth is converted
// in place).
qint64 wholeDecodeBytes(QSize size, QImage::Format format, bool turnedAQuarter) {
    const qint64 pixels = qint64(size.width()) * size.height();
    const int depth = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    const int scalableDepth = depth > 32 ? 64 : 32;
    const qint64 decoded = pixels * depth / 8;
    const qint64 turned = turnedAQuarter ? 2 * decoded : decoded;
    const qint64 converted = depth == scalableDepth ? decoded : decoded + pixels * scalableDepth / 8;
    return std::max(turned, converted);
}

// What decoding a JPEG holds beyond the image it gives: nothing much when it
// decodes a band at a time, every coefficient when it cannot.
qint64 jpegDecodeBytes(const QString &path, QSize size) {
    const auto layout = readJpegLayout(path);
    if (!layout) return size.isValid() ? qint64(size.width()) * size.height() * kUnknownJpegBytesPerPixel : 0;
    return layout->holdsAllCoefficients ? layout->coefficientBytes : 0;
}

// `part` of `image` scaled to `size`, read where it lies in the image: no
// copy of the part, nor of the whole, is made on the way.
QImage scaledPart(const QImage &image, QRect part, QSize size) {
    if (image.isNull() || (part == image.rect() && size == image.size())) return image;
    const QImage view(image.constScanLine(part.y()) + qsizetype(part.x()) * image.depth() / 8, part.width(),
                      part.height(), image.bytesPerLine(), image.format());
    // The view lends the image's memory: what leaves here owns its own.
    if (view.size() == size) return view.copy();
    return view.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Large decodes run one after another on a thread of their own. A burst of
// them (a gallery's tiles, a chat of photos, the pool's width of avatars)
// then holds one picture at once, and what each leaves with the allocator of
// its thread is what the next one takes again: run on the pool's threads in
// turn, each thread's allocator would keep a picture's worth.
class LargeDecodeThread : public QThreadPool {
public:
    LargeDecodeThread() { setMaxThreadCount(1); }
};
Q_GLOBAL_STATIC(LargeDecodeThread, largeDecodeThread)

QImage onLargeDecodeThread(const std::function<QImage()> &decode) {
    // Shared with the decoding thread, which may still be leaving the task
    // when the result wakes this one.
    auto task = std::make_shared<std::packaged_task<QImage()>>(decode);
    std::future<QImage> decoded = task->get_future();
    largeDecodeThread->start([task] { (*task)(); });
    // A pool thread waiting here lends its place to other work meanwhile.
    QThreadPool::globalInstance()->releaseThread();
    decoded.wait();
    QThreadPool::globalInstance()->reserveThread();
    return decoded.get();
}

// One picture file opened for reading, turned as its EXIF says: its size as
// stored, how its reader gets to the size drawn, and what decoding it holds.
class PictureFile {
public:
    explicit PictureFile(const QString &path);

    // It states more pixels than may be decoded, or would hold more than a
    // whole decode may.
    bool refused() const { return m_refused; }
    // Its reader decodes the whole picture before it can cut or scale.
    bool decodesWhole() const { return m_decodesWhole; }
    bool isJpeg() const { return m_jpeg; }
    // As stored, before its turn; invalid when the reader cannot tell.
    QSize stored() const { return m_stored; }
    // Shown a quarter turned: the reader cuts and scales the picture as
    // stored, so a size as shown is transposed for it.
    bool turned() const;
    QSize shown() const { return turned() ? m_stored.transposed() : m_stored; }
    QImageReader &reader() { return m_reader; }

    // Decodes with the reader's cut and size as set; a large decode waits
    // for the ones before it.
    QImage read();
    // Decodes the whole picture as shown, in a form that scales in place.
    QImage readWhole();

private:
    QImage decode(bool whole);

    QImageReader m_reader;
    QSize m_stored;
    bool m_jpeg = false;
    bool m_decodesWhole = false;
    qint64 m_heldBytes = 0;
    bool m_refused = false;
};

PictureFile::PictureFile(const QString &path) : m_reader(path) {
    m_reader.setAutoTransform(true);
    m_stored = m_reader.size();
    const QByteArray format = m_reader.format();
    m_jpeg = format == "jpeg";
    // Qt's SVG reader draws at the size asked; its JPEG reader cuts and
    // shrinks while it decodes, though a progressive file still holds all
    // of its coefficients first.
    m_decodesWhole = !m_jpeg && format != "svg" && format != "svgz";
    if (m_jpeg) {
        m_heldBytes = jpegDecodeBytes(path, m_stored);
    } else if (m_decodesWhole && m_stored.isValid()) {
        m_heldBytes = wholeDecodeBytes(m_stored, m_reader.imageFormat(), turned());
    }
    m_refused = !mayDecode(m_stored) || m_heldBytes > kMaxWholeDecodeBytes;
}

bool PictureFile::turned() const {
    return m_reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
}

QImage PictureFile::read() {
    return decode(false);
}

QImage PictureFile::readWhole() {
    return decode(true);
}

QImage PictureFile::decode(bool whole) {
    const auto read = [this, whole] {
        QImage image = m_reader.read();
        if (whole && !image.isNull()) image.convertTo(scalableFormat(image));
        return image;
    };
    if (m_heldBytes <= kSerialDecodeBytes) return read();
    return onLargeDecodeThread(read);
}

} // namespace

bool mayDecode(QSize stated) {
    return !stated.isValid() || qint64(stated.width()) * stated.height() <= kMaxStatedPixels;
}

bool mayDecodeWhole(const QString &path) {
    QImageReader reader(path);
    const QSize stated = reader.size();
    if (!stated.isValid()) return true;
    return mayDecode(stated) && wholeDecodeBytes(stated, reader.imageFormat(), false) <= kMaxWholeDecodeBytes;
}

QImage readImageAtWidth(const QString &path, int width) {
    PictureFile picture(path);
    if (picture.refused()) return {};
    if (picture.decodesWhole()) {
        const QImage whole = picture.readWhole();
        return scaledPart(whole, whole.rect(), atWidth(whole.size(), width));
    }
    const QSize shown = picture.shown();
    const QSize scaled = atWidth(shown, width);
    if (shown.isValid() && scaled != shown)
        picture.reader().setScaledSize(picture.turned() ? scaled.transposed() : scaled);
    return picture.read();
}

// Qt's JPEG reader scales while it decodes, with a filter of its own that
// softens fine detail such as a photo's small text. It only brings a photo
// down to twice the size wanted, which still spares memory, and a smooth
// scale makes the rest.
QImage readImageWithin(const QString &path, QSize bound) {
    PictureFile picture(path);
    if (picture.refused()) return {};
    if (picture.decodesWhole()) {
        const QImage whole = picture.readWhole();
        return scaledPart(whole, whole.rect(), fittedWithin(whole.size(), bound));
    }
    const QSize size = picture.shown();
    if (!size.isValid()) return picture.read();
    const QSize scaled = fittedWithin(size, bound);
    if (scaled == size) return picture.read();
    QSize decoded = scaled;
    if (picture.isJpeg()) {
        decoded = scaled * 2;
        if (decoded.width() >= size.width() || decoded.height() >= size.height()) decoded = size;
    }
    if (decoded != size) picture.reader().setScaledSize(picture.turned() ? decoded.transposed() : decoded);
    const QImage image = picture.read();
    if (image.isNull() || image.size() == scaled) return image;
    return image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage readImageCovering(const QString &path, QSize box) {
    if (box.isEmpty()) return {};
    PictureFile picture(path);
    if (picture.refused()) return {};
    const QSize stored = picture.stored();
    if (stored.isValid() && tooThin(stored)) return {};
    if (picture.decodesWhole() || !stored.isValid()) {
        const QImage whole = picture.readWhole();
        if (whole.isNull() || tooThin(whole.size())) return {};
        return scaledPart(whole, coveringCut(whole.size(), box), box);
    }
    // The reader cuts and scales the picture as stored, before its turn;
    // the middle of it is the middle of the turned picture too.
    const QSize storedBox = picture.turned() ? box.transposed() : box;
    QRect cut = coveringCut(stored, storedBox);
    if (picture.isJpeg()) cut = onScaleStep(cut, storedBox);
    picture.reader().setClipRect(cut);
    if (cut.width() > storedBox.width()) picture.reader().setScaledSize(storedBox);
    const QImage image = picture.read();
    if (image.isNull() || image.size() == box) return image;
    return image.scaled(box, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace velorin
