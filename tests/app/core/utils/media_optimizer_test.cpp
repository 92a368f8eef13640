/*
 * Checks that MediaOptimizer turns photos into upright JPEGs of at most 2048 pixels a side,
 * returns files it cannot decode and videos under their own path, and enforces a size limit.
 * Pictures are made on the spot, some with a handmade EXIF segment spliced in, then optimized into
 * a separate output folder and decoded again. Decoding with and without the orientation tag
 * honoured tells turned pixels apart from a tag that merely asks for turning.
 */
#include "core/utils/file_system_exception.h"
#include "core/utils/media_optimizer.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace velorin {
namespace {

// An EXIF APP1 segment whose first image directory holds only the
// orientation tag.
QByteArray exifSegment(quint16 orientation, bool bigEndian) {
    const auto bytes = [](std::initializer_list<int> values) {
        QByteArray data;
        for (int v : values) data.append(char(v));
        return data;
    };
    // TIFF data is written in either byte order, announced by its first two letters; all numbers
    // inside must follow that choice.
    const auto u16 = [&](quint16 v) { return bigEndian ? bytes({v >> 8, v & 0xFF}) : bytes({v & 0xFF, v >> 8}); };
    const auto u32 = [&](quint32 v) {
        // The halves swap as well as the bytes: 8 is 00 00 00 08 in big-endian order and 08 00 00
        // 00 in little-endian.
        return bigEndian ? u16(v >> 16) + u16(v & 0xFFFF) : u16(v & 0xFFFF) + u16(v >> 16);
    };
    // The 8 is the directory's offset counted from the byte-order letters. This header is itself 8
    // bytes long, so the directory follows at once.
    QByteArray tiff = QByteArray(bigEndian ? "MM" : "II") + u16(42) + u32(8);
    tiff += u16(1);                                            // one entry
    // An entry reserves four bytes for its value. The two-byte orientation fills the first two in
    // both byte orders, and the zero pads the rest.
    tiff += u16(0x0112) + u16(3) + u32(1) + u16(orientation) + u16(0); // SHORT, value left-aligned
    tiff += u32(0);                                            // no next directory
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // The length counts itself: 6 bytes of name and 26 of TIFF data make 32, so 34 is written. It
    // is high byte first whatever order the TIFF data uses, because it belongs to the JPEG.
    const int length = payload.size() + 2;
    return bytes({0xFF, 0xE1, length >> 8, length & 0xFF}) + payload;
}

QByteArray encodeJpeg(const QImage &image) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(95);
    EXPECT_TRUE(writer.write(image));
    return buffer.data();
}

// The JPEG with the segment placed after its SOI and JFIF header.
QByteArray withSegment(QByteArray jpeg, const QByteArray &segment) {
    int at = 2;
    // The header's length counts from offset 4, where the length field stands, so adding the two
    // gives the first byte after the header: with a usual length of 16, offset 20. Without such a
    // header the segment goes right behind the start marker.
    if (uchar(jpeg[2]) == 0xFF && uchar(jpeg[3]) == 0xE0) at = 4 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5]));
    jpeg.insert(at, segment);
    return jpeg;
}

// Keeps the tag's request beside the pixels, so a test can check both from one read.
struct Decoded {
    QImage image;
    QImageIOHandler::Transformations transformation;
    QByteArray format;
};

Decoded decode(const QString &path, bool honourTag) {
    QImageReader reader(path);
    // Decides whether read() turns the pixels as the tag asks. transformation() reports the tag's
    // request either way.
    reader.setAutoTransform(honourTag);
    Decoded decoded;
    decoded.format = reader.format();
    decoded.transformation = reader.transformation();
    decoded.image = reader.read();
    return decoded;
}

QByteArray readAll(const QString &path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Thresholds instead of exact values, because JPEG compression shifts colours slightly.
bool reddish(QRgb pixel) {
    return qRed(pixel) > 200 && qBlue(pixel) < 80;
}

bool bluish(QRgb pixel) {
    return qBlue(pixel) > 200 && qRed(pixel) < 80;
}

class MediaOptimizerTest : public test::TempDirTest {
protected:
    void SetUp() override {
        // The base class has to set up first, since the output folder lies inside its temporary
        // folder.
        TempDirTest::SetUp();
        QDir().mkpath(outputDir());
    }
    QString outputDir() const { return tempPath(QStringLiteral("out")); }
    // Lists what the optimizer left behind; inputs lie one level up and are not seen here.
    QStringList outputs() const { return QDir(outputDir()).entryList(QDir::Files); }

    QString writeImage(const QString &name, QSize size, const char *format) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        EXPECT_TRUE(image.save(tempPath(name), format));
        return tempPath(name);
    }
    QString optimize(const QString &path) {
        // Blocks until the task ends and passes on its exception, which the missing-file test
        // relies on.
        return test::waitFor(MediaOptimizer::optimizeImage(path, outputDir()));
    }
};

TEST_F(MediaOptimizerTest, ShrinksALargePhotoToAJpegInTheTemporaryFolder) {
    const QString input = writeImage(QStringLiteral("big.jpg"), QSize(4000, 3000), "jpeg");
    // Kept to prove at the end that the input was not rewritten in place.
    const QByteArray before = readAll(input);

    const QString output = optimize(input);

    EXPECT_NE(output, input);
    EXPECT_EQ(QFileInfo(output).absolutePath(), QFileInfo(outputDir()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(output).fileName().contains(QRegularExpression(QStringLiteral("^opt_[A-Za-z0-9]{6,}\\.jpg$"))));
    const auto decoded = decode(output, true);
    EXPECT_EQ(decoded.format, QByteArray("jpeg"));
    // The longer side becomes 2048 and the other follows: 3000 x 2048 / 4000 = 1536.
    EXPECT_EQ(decoded.image.size(), QSize(2048, 1536));
    EXPECT_EQ(readAll(input), before) << "the input is left as it was";
}

// Pictures already within 2048 keep their size but still change from PNG to JPEG. The short side
// is rounded, not cut: 10 x 2048 / 2049 is 9.995 and stays 10.
TEST_F(MediaOptimizerTest, KeepsTheAspectRatioAndReencodesEveryPhoto) {
    const struct {
        QSize in;
        QSize out;
    } cases[] = {
        {{3000, 4000}, {1536, 2048}},
        {{3000, 3000}, {2048, 2048}},
        {{2049, 10}, {2048, 10}},
        {{2048, 2048}, {2048, 2048}},
        {{640, 480}, {640, 480}},
        // 1 × 2048 / 9000 is 0.2: still one pixel, never an empty image.
        {{9000, 1}, {2048, 1}},
    };
    for (const auto &c : cases) {
        // Each round overwrites the same input file, so the sizes must be checked before the next
        // one.
        const QString input = writeImage(QStringLiteral("in.png"), c.in, "png");
        const QString output = optimize(input);
        const auto decoded = decode(output, true);
        EXPECT_EQ(decoded.format, QByteArray("jpeg")) << c.in.width() << "x" << c.in.height();
        EXPECT_EQ(decoded.image.size(), c.out) << c.in.width() << "x" << c.in.height();
    }
}

TEST_F(MediaOptimizerTest, AFileThatIsNoImageComesBackUnchanged) {
    // The name claims a JPEG, so this shows that the content decides.
    const QString input = writeTempFile(QStringLiteral("notes.jpg"), "just some text\n");
    EXPECT_EQ(optimize(input), input);
    // No half-written result may stay in the folder when the input is handed back. A missing file,
    // by contrast, throws.
    EXPECT_TRUE(outputs().isEmpty());
    EXPECT_THROW(optimize(tempPath(QStringLiteral("missing.jpg"))), FileSystemException);
}

TEST_F(MediaOptimizerTest, APhotoTurnedByItsTagComesOutUprightWithoutATagThatTurnsItAgain) {
    // Stored landscape, red left and blue right; tag 6 asks a viewer to turn
    // it a quarter clockwise, which puts red on top of a portrait picture.
    QImage stored(4000, 2000, QImage::Format_RGB32);
    stored.fill(Qt::blue);
    // The painter is a temporary that ends with this statement, so painting is finished before the
    // image is encoded.
    QPainter(&stored).fillRect(0, 0, 2000, 2000, Qt::red);
    for (const bool bigEndian : {false, true}) {
        const QString input =
            writeTempFile(QStringLiteral("turned.jpg"), withSegment(encodeJpeg(stored), exifSegment(6, bigEndian)));
        // Guards the test itself: if the reader did not see the tag, the checks below would prove
        // nothing about turning.
        ASSERT_EQ(decode(input, true).image.size(), QSize(2000, 4000)) << "the test picture carries its tag";

        const QString output = optimize(input);

        // Both readings must agree, which holds only if the pixels were really turned and the tag
        // no longer asks for it.
        for (const bool honourTag : {true, false}) {
            const auto shown = decode(output, honourTag);
            EXPECT_EQ(shown.transformation, QImageIOHandler::TransformationNone);
            ASSERT_EQ(shown.image.size(), QSize(1024, 2048)) << "honour tag " << honourTag;
            // The samples lie 100 rows from the top and bottom edges, far from the colour boundary
            // at row 1024 where scaling and compression mix the two.
            EXPECT_TRUE(reddish(shown.image.pixel(512, 100)));
            EXPECT_TRUE(bluish(shown.image.pixel(512, 1948)));
        }
        const QByteArray bytes = readAll(output);
        EXPECT_TRUE(bytes.contains(QByteArray("Exif\0\0", 6))) << "the metadata block is kept";
        // Finding the whole segment, in its original byte order, shows that only the orientation
        // value changed and the rest was carried over.
        EXPECT_TRUE(bytes.contains(exifSegment(1, bigEndian))) << "with its orientation reset";
    }
}

TEST_F(MediaOptimizerTest, ADamagedMetadataBlockDoesNotStopTheShrinking) {
    QByteArray segment = exifSegment(6, false);
    // Of the 36 bytes 26 remain, which ends the single entry in the middle of its count field.
    segment.truncate(segment.size() - 10); // the directory runs past its segment
    segment[2] = 0;
    // The segment length is restated as 24 to match, so the JPEG structure stays intact and only
    // the directory inside is broken.
    segment[3] = char(segment.size() - 2);
    QImage image(100, 50, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString input = writeTempFile(QStringLiteral("damaged.jpg"), withSegment(encodeJpeg(image), segment));
    const auto decoded = decode(optimize(input), true);
    EXPECT_EQ(decoded.format, QByteArray("jpeg"));
    EXPECT_FALSE(decoded.image.isNull());
}

TEST_F(MediaOptimizerTest, TheSizeLimitIs75MiB) {
    const QString atLimit = tempPath(QStringLiteral("limit.bin"));
    QFile file(atLimit);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 75 x 1024 x 1024 bytes. Resizing sets the length without having to write that much data.
    ASSERT_TRUE(file.resize(78'643'200));
    file.close();
    EXPECT_TRUE(test::waitFor(MediaOptimizer::isWithinLimit(atLimit)));
    // One byte more must fail, so the limit itself is still allowed. QFile can resize by name
    // after being closed.
    ASSERT_TRUE(file.resize(78'643'201));
    EXPECT_FALSE(test::waitFor(MediaOptimizer::isWithinLimit(atLimit)));
    EXPECT_THROW(test::waitFor(MediaOptimizer::isWithinLimit(tempPath(QStringLiteral("missing.bin")))),
                 FileSystemException);
}

TEST_F(MediaOptimizerTest, VideosGoOutAsTheyAre) {
    // Must exist before the call to catch what it logs.
    test::LogCapture log;
    const QString video = writeTempFile(QStringLiteral("clip.mp4"), "not really a video");
    // The content is plain text, so getting the same path back shows that the video is not
    // required to be decodable.
    EXPECT_EQ(test::waitFor(MediaOptimizer::optimizeVideo(video)), video);
    // Compares the complete list, so an additional or reworded log line fails the test too.
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[MediaOptimizer] Video compression skipped (Desktop)")});
}

} // namespace
} // namespace velorin
