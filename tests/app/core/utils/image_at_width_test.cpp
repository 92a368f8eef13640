#include "core/utils/image_at_width.h"
#include "support/picture_files.h"
#include "support/pixel_colours.h"
#include "support/resident_memory.h"
#include "support/temp_dir.h"

#include <QBuffer>
#include <QFile>
#include <QFuture>
#include <QImage>
#include <QImageWriter>
#include <QtConcurrent/QtConcurrentRun>
#include <QPainter>
#include <QScopeGuard>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>

namespace velorin {
namespace {

// A JPEG as a camera writes a photo held upright: the pixels as the sensor
// saw them and an EXIF orientation of 6 (turn a quarter clockwise to show).
// A red band runs along the stored top, a quarter of its height: shown, it
// runs down the right side, a quarter of the shown width.
QByteArray turnedJpeg(QSize stored) {
    QImage image(stored, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QPainter(&image).fillRect(QRect(0, 0, stored.width(), stored.height() / 4), Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "JPEG"));
    QByteArray jpeg = buffer.data();
    // Big-endian TIFF with one directory entry: orientation (0x0112), SHORT, 6.
    const QByteArray tiff = QByteArray::fromHex("4d4d002a00000008" "0001" "011200030000000100060000" "00000000");
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    const int length = int(payload.size()) + 2;
    QByteArray segment = QByteArray::fromHex("ffe1");
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(payload);
    int at = 2;
    if (uchar(jpeg[2]) == 0xFF && uchar(jpeg[3]) == 0xE0) at = 4 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5]));
    jpeg.insert(at, segment);
    return jpeg;
}

// Whether `image` shows the band of `turnedJpeg` down its right quarter and
// grey elsewhere, as the turned photo does: the band's edge a few pixels
// either side of three quarters of the width.
void expectBandOnTheRight(const QImage &image) {
    ASSERT_FALSE(image.isNull());
    const int w = image.width();
    const int h = image.height();
    const int edge = w * 3 / 4;
    for (const QPoint at : {QPoint(w - 2, 2), QPoint(w - 2, h / 2), QPoint(w - 2, h - 3), QPoint(edge + 3, h / 2)})
        EXPECT_TRUE(test::nearColour(image.pixel(at), qRgb(255, 0, 0), 40)) << "red at " << at.x() << "," << at.y();
    for (const QPoint at : {QPoint(1, 2), QPoint(w / 2, 2), QPoint(w / 2, h - 3), QPoint(edge - 3, h / 2)})
        EXPECT_TRUE(test::nearColour(image.pixel(at), QColor(Qt::gray).rgb(), 40))
            << "grey at " << at.x() << "," << at.y();
}

class ImageAtWidthTest : public test::TempDirTest {
protected:
    QString write(const QString &name, QSize size) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::gray);
        const QString path = tempPath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }
};

TEST_F(ImageAtWidthTest, APictureIsReadNoWiderThanAskedKeepingItsProportions) {
    const struct {
        QSize stored;
        int width;
        QSize read;
    } cases[] = {
        {{4000, 3000}, 480, {480, 360}}, // a camera photo, read small
        {{3000, 4000}, 480, {480, 640}}, // upright
        {{200, 100}, 480, {200, 100}},   // narrower: its own size, never enlarged
        {{4000, 3000}, 0, {4000, 3000}}, // 0: whole
        {{4000, 1}, 480, {480, 1}},      // a sliver keeps a row
    };
    for (const auto &c : cases) {
        const QString path = write(QStringLiteral("p%1x%2.jpg").arg(c.stored.width()).arg(c.stored.height()), c.stored);
        EXPECT_EQ(readImageAtWidth(path, c.width).size(), c.read) << c.stored.width() << "x" << c.stored.height();
    }
}

TEST_F(ImageAtWidthTest, APhotoTurnedAQuarterIsReadAsItIsShown) {
    // Stored 4000 × 3000, shown upright: 3000 wide, its band on the right.
    const QString path = writeTempFile(QStringLiteral("turned.jpg"), turnedJpeg(QSize(4000, 3000)));
    const QImage atWidth = readImageAtWidth(path, 480);
    EXPECT_EQ(atWidth.size(), QSize(480, 640));
    expectBandOnTheRight(atWidth);
    const QImage within = readImageWithin(path, QSize(300, 300));
    EXPECT_EQ(within.size(), QSize(225, 300));
    expectBandOnTheRight(within);
    // Covering a box wider than the photo: its middle, the whole width.
    const QImage covering = readImageCovering(path, QSize(160, 100));
    EXPECT_EQ(covering.size(), QSize(160, 100));
    expectBandOnTheRight(covering);
}

TEST_F(ImageAtWidthTest, AFileThatIsNoPictureReadsAsNothing) {
    const QString path = tempPath(QStringLiteral("x.jpg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    EXPECT_TRUE(readImageAtWidth(path, 480).isNull());
    EXPECT_TRUE(readImageAtWidth(tempPath(QStringLiteral("missing.jpg")), 480).isNull());
}

TEST_F(ImageAtWidthTest, APictureIsCutToTheMiddleThatCoversTheBoxAndScaledToIt) {
    const struct {
        QSize stored;
        QSize box;
    } cases[] = {
        {{1600, 1200}, {240, 240}}, // a photo on a bubble's page
        {{1200, 1600}, {160, 100}}, // a gallery tile wider than the photo
        {{20, 2000}, {480, 480}},   // as long as a picture covering a square may be: 100 times its width
        {{2000, 20}, {96, 96}},     // and as wide
        {{120, 80}, {240, 240}},    // smaller than the box: scaled up to it
    };
    for (const auto &c : cases) {
        const QString path = write(QStringLiteral("c%1x%2.png").arg(c.stored.width()).arg(c.stored.height()), c.stored);
        EXPECT_EQ(readImageCovering(path, c.box).size(), c.box) << c.stored.width() << "x" << c.stored.height();
    }

    // What shows is the middle: a red band across the middle of a long
    // picture, blue above and below it, fills the whole square.
    QImage banded(40, 400, QImage::Format_RGB32);
    banded.fill(Qt::blue);
    for (int y = 180; y < 220; ++y)
        for (int x = 0; x < banded.width(); ++x) banded.setPixel(x, y, qRgb(255, 0, 0));
    const QString bandedPath = tempPath(QStringLiteral("banded.png"));
    ASSERT_TRUE(banded.save(bandedPath));
    const QImage square = readImageCovering(bandedPath, QSize(240, 240));
    for (const QPoint at : {QPoint(0, 0), QPoint(239, 0), QPoint(0, 239), QPoint(239, 239), QPoint(120, 120)})
        EXPECT_EQ(square.pixelColor(at), QColor(Qt::red)) << at.x() << "," << at.y();
}

// A picture larger than the box shows the middle that covers it, cut before
// it is scaled: blue around that middle, which must not show, and inside it
// green on the left and red on the right, which must not be squeezed.
TEST_F(ImageAtWidthTest, APictureLargerThanTheBoxShowsItsMiddleUnsqueezed) {
    const struct {
        const char *format;
        QSize stored;
        QRect middle;
        QSize box;
    } cases[] = {
        {"jpg", {4000, 3000}, {500, 0, 3000, 3000}, {240, 240}}, // a camera photo on a bubble's page
        {"jpg", {4000, 3000}, {500, 0, 3000, 3000}, {480, 480}}, // on a doubled screen
        {"jpg", {1600, 1200}, {200, 0, 1200, 1200}, {240, 240}},
        {"png", {1600, 1200}, {200, 0, 1200, 1200}, {240, 240}},
        {"jpg", {1200, 2400}, {0, 825, 1200, 750}, {160, 100}}, // a gallery tile wider than the photo
        {"png", {1200, 2400}, {0, 825, 1200, 750}, {160, 100}},
    };
    for (const auto &c : cases) {
        QImage picture(c.stored, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QPainter painter(&picture);
        const QRect left(c.middle.topLeft(), QSize(c.middle.width() / 2, c.middle.height()));
        painter.fillRect(left, Qt::green);
        painter.fillRect(c.middle.adjusted(left.width(), 0, 0, 0), Qt::red);
        painter.end();
        const QString name = QStringLiteral("m%1x%2.%3").arg(c.stored.width()).arg(c.stored.height()).arg(c.format);
        const QString path = tempPath(name);
        ASSERT_TRUE(picture.save(path, nullptr, 95));

        const QImage covering = readImageCovering(path, c.box);
        ASSERT_EQ(covering.size(), c.box) << name.toStdString();
        const int w = c.box.width();
        const int h = c.box.height();
        for (const int y : {2, h / 2, h - 3}) {
            for (const int x : {2, w / 4, w / 2 - 3}) {
                EXPECT_TRUE(test::nearColour(covering.pixel(x, y), qRgb(0, 255, 0), 60))
                    << name.toStdString() << " at " << x << "," << y << " to " << w << "x" << h << " green";
            }
            for (const int x : {w / 2 + 3, w * 3 / 4, w - 3}) {
                EXPECT_TRUE(test::nearColour(covering.pixel(x, y), qRgb(255, 0, 0), 60))
                    << name.toStdString() << " at " << x << "," << y << " to " << w << "x" << h << " red";
            }
        }
    }
}

TEST_F(ImageAtWidthTest, APictureMoreThanAHundredTimesLongerThanWideCoversNothing) {
    const QSize refused[] = {{1, 5000}, {5000, 1}, {1, 20000}, {20, 2001}, {2001, 20}};
    for (const QSize stored : refused) {
        const QString path = write(QStringLiteral("t%1x%2.png").arg(stored.width()).arg(stored.height()), stored);
        for (const int side : {96, 240, 480})
            EXPECT_TRUE(readImageCovering(path, QSize(side, side)).isNull()) << stored.width() << "x" << stored.height();
    }
    EXPECT_TRUE(readImageCovering(tempPath(QStringLiteral("missing.png")), QSize(96, 96)).isNull());
}

// Scaled to cover a 480 px square before the cut, a picture 100 times longer
// than wide would be 480 x 48,000 pixels (92 MB) for a moment; cut first, the
// square is all it holds (0.9 MB).
TEST_F(ImageAtWidthTest, AThinPictureCoveringALargeSquareHoldsLittleMoreThanTheSquare) {
    const QString path = write(QStringLiteral("thin.png"), QSize(10, 1000));
    // The reader's plugins are loaded before the measure.
    ASSERT_FALSE(readImageCovering(path, QSize(16, 16)).isNull());
    test::ResidentRise resident;
    const QImage square = readImageCovering(path, QSize(480, 480));
    const auto rise = resident.highest();
    EXPECT_EQ(square.size(), QSize(480, 480));
    ASSERT_TRUE(rise) << "the process's resident memory cannot be read here";
    EXPECT_LT(*rise, 16 * 1024 * 1024) << "the peak rose by " << *rise / 1024 << " KiB";
}

// What one picture at the bound may hold while it is read for a 240 px page.
constexpr qint64 kOnePictureRise = 64LL * 1024 * 1024;
// What a picture refused from its header may cost: its header, nothing more.
constexpr qint64 kRefusedRise = 8LL * 1024 * 1024;

// A camera's photo saved progressive, as image editors and web tools do.
QByteArray progressiveJpeg(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    EXPECT_TRUE(writer.write(image));
    return buffer.data();
}

// `jpeg` with more segments before its frame than a head is walked for.
QByteArray paddedHead(QByteArray jpeg) {
    for (int i = 0; i < 300; ++i) jpeg.insert(2, QByteArray::fromHex("ffef0002"));
    return jpeg;
}

// A picture file a test reads, by name.
struct NamedPicture {
    const char *name;
    QByteArray bytes;
};

class LargePictureTest : public test::TempDirTest {
protected:
    void SetUp() override {
        test::TempDirTest::SetUp();
        // Each reader's plugin is loaded before the measures.
        QImage tiny(8, 8, QImage::Format_RGB32);
        tiny.fill(Qt::gray);
        ASSERT_TRUE(tiny.save(tempPath(QStringLiteral("warm.png"))));
        ASSERT_TRUE(tiny.save(tempPath(QStringLiteral("warm.jpg"))));
        writeTempFile(QStringLiteral("warm.gif"), test::statedGif({8, 8}));
        for (const char *name : {"warm.png", "warm.jpg", "warm.gif"})
            ASSERT_FALSE(readImageCovering(tempPath(QLatin1String(name)), QSize(4, 4)).isNull()) << name;
    }

    static qint64 rise(test::ResidentRise &resident) {
        const auto highest = resident.highest();
        EXPECT_TRUE(highest) << "the process's resident memory cannot be read here";
        return highest.value_or(0);
    }
};

// A file of a few kilobytes stating a picture its reader can only decode
// whole, or only after holding every coefficient of it, would take hundreds
// of megabytes and seconds for a 96 px avatar. Every reader refuses it from
// its header, at every size a screen asks for.
TEST_F(LargePictureTest, APictureItsReaderDecodesWholeIsRefusedPastItsOwnBound) {
    const NamedPicture cases[] = {
        {"progressive16384.jpg", test::jpegStating({16384, 16384}, true)},
        {"progressive8000.jpg", test::jpegStating({8000, 8000}, true)},
        {"padded16384.jpg", paddedHead(test::jpegStating({16384, 16384}, true))},
        {"rgb5600.png", test::plainPng({{5600, 5600}})},
        {"grey16bit5600.png", test::plainPng({{5600, 5600}, test::PngColour::grey, 16})},
        {"adam7_5600.png", test::plainPng({{5600, 5600}, test::PngColour::grey, 8, true})},
        {"screen5600.gif", test::statedGif({5600, 5600})},
    };
    for (const auto &c : cases) {
        const QString path = writeTempFile(QLatin1String(c.name), c.bytes);
        test::ResidentRise resident;
        for (const int side : {96, 240, 480})
            EXPECT_TRUE(readImageCovering(path, QSize(side, side)).isNull()) << c.name << " covering " << side;
        EXPECT_TRUE(readImageAtWidth(path, 480).isNull()) << c.name;
        EXPECT_TRUE(readImageWithin(path, QSize(1920, 1080)).isNull()) << c.name;
        EXPECT_FALSE(mayDecodeWhole(path)) << c.name;
        const qint64 held = rise(resident);
        EXPECT_LT(held, kRefusedRise) << c.name << ": the peak rose by " << held / 1024 << " KiB";
    }
}

// Just inside the bound, a picture decoded whole is cut and scaled where it
// lies: the whole is held once, never beside a copy of its middle.
TEST_F(LargePictureTest, APictureJustInsideTheBoundHoldsLittleMoreThanItselfForAPage) {
    const NamedPicture cases[] = {
        {"rgb3500.png", test::plainPng({{3500, 3500}})},                                  // 46.7 MiB as decoded
        {"rgba16bit2500.png", test::plainPng({{2500, 2500}, test::PngColour::rgba, 16})}, // 47.7 MiB
        {"screen3500.gif", test::statedGif({3500, 3500})},                                // 46.7 MiB
        {"camera.jpg", progressiveJpeg({4000, 3000})},                                    // 34.4 MiB of coefficients
    };
    for (const auto &c : cases) {
        const QString path = writeTempFile(QLatin1String(c.name), c.bytes);
        test::ResidentRise resident;
        const QImage page = readImageCovering(path, QSize(240, 240));
        const qint64 held = rise(resident);
        EXPECT_EQ(page.size(), QSize(240, 240)) << c.name;
        EXPECT_TRUE(mayDecodeWhole(path)) << c.name;
        EXPECT_LT(held, kOnePictureRise) << c.name << ": the peak rose by " << held / 1024 << " KiB";
    }
}

// Eight pictures, all at once, on as many threads of the pool (a gallery's
// tiles, a chat of photos): the large decodes take turns. The pool is made
// that wide on a machine of fewer cores too, where two decodes side by side
// would still fit in twice one.
TEST_F(LargePictureTest, EightLargePicturesReadAtOnceHoldNoMoreThanTwiceOne) {
    QThreadPool *pool = QThreadPool::globalInstance();
    const int width = pool->maxThreadCount();
    pool->setMaxThreadCount(std::max(width, 8));
    const auto restoreWidth = qScopeGuard([pool, width] { pool->setMaxThreadCount(width); });
    const NamedPicture cases[] = {
        {"rgb3500.png", test::plainPng({{3500, 3500}})},
        {"camera.jpg", progressiveJpeg({4000, 3000})},
    };
    for (const auto &c : cases) {
        const QString path = writeTempFile(QLatin1String(c.name), c.bytes);
        test::ResidentRise resident;
        QList<QFuture<QImage>> reads;
        for (int i = 0; i < 8; ++i)
            reads.append(QtConcurrent::run([path] { return readImageCovering(path, QSize(240, 240)); }));
        for (QFuture<QImage> &read : reads) EXPECT_EQ(read.result().size(), QSize(240, 240)) << c.name;
        const qint64 held = rise(resident);
        EXPECT_LT(held, 2 * kOnePictureRise) << c.name << ": the peak rose by " << held / 1024 << " KiB";
    }
}

TEST(MayDecodeTest, APictureIsDecodedUpToTheLargestCameraPhotoAndRefusedPastIt) {
    const struct {
        QSize stated;
        bool decoded;
    } cases[] = {
        {{16384, 16384}, true},   // the bound itself
        {{268435456, 1}, true},   // the same pixels as a sliver
        {{16384, 16385}, false},  // one row past it
        {{40000, 40000}, false},  // a few hundred bytes of hostile header
        {{65535, 65535}, false},  // the most a JPEG header can state
        {{-1, -1}, true},         // not stated: left to the reader's own limit
    };
    for (const auto &c : cases)
        EXPECT_EQ(mayDecode(c.stated), c.decoded) << c.stated.width() << "x" << c.stated.height();
}

} // namespace
} // namespace velorin
