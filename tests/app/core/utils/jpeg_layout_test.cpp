/*
 * Checks readJpegLayout against JPEG heads assembled byte by byte, against files Qt encodes, and
 * against heads that must yield nothing. The builders word, frame and scan make marker segments
 * that the cases join behind the start marker, and layoutOf stores each result in a temporary file
 * because the reader takes a path. The handmade scans carry a few filler bytes instead of picture
 * data, so a stated 4000 x 3000 picture takes well under a kilobyte.
 */
#include "core/utils/jpeg_layout.h"
#include "support/temp_dir.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QList>

#include <gtest/gtest.h>

namespace velorin {
namespace {

// The two factors share one byte of the frame marker, the horizontal one in the high four bits:
// {2, 1} would be written as 0x21.
struct Sampling {
    int horizontal;
    int vertical;
};

// Brightness comes first, with twice the factors of the colours both ways, so one unit of 16 x 16
// pixels holds four brightness blocks and one block of each colour.
const QList<Sampling> kColour420 = {{2, 2}, {1, 1}, {1, 1}};
const QList<Sampling> kColour444 = {{1, 1}, {1, 1}, {1, 1}};

// JPEG stores lengths and sizes high byte first: 4000 is 0x0FA0 and becomes the bytes 0F A0. Two
// bytes hold at most 65535.
QByteArray word(int value) {
    return QByteArray(1, char(value >> 8)) + char(value & 0xFF);
}

// A frame marker of `code` stating `size`, its components sampled as given.
QByteArray frame(int code, QSize size, const QList<Sampling> &components) {
    // The order is fixed by the format: bits per sample, then height before width, then the number
    // of components.
    QByteArray body = QByteArray(1, char(8)) + word(size.height()) + word(size.width()) + char(components.size());
    // Each component takes three bytes: its number counted from 1, its packed factors and table
    // number 0.
    for (int i = 0; i < components.size(); ++i)
        body.append(char(i + 1)).append(char((components[i].horizontal << 4) | components[i].vertical)).append('\0');
    // The stated length counts its own two bytes but not the marker. Three components give a body
    // of 6 + 9 = 15 bytes and a length of 17.
    return QByteArray("\xFF") + char(code) + word(int(body.size()) + 2) + body;
}

// The start of a scan of the first `count` components, and a little data.
QByteArray scan(int count) {
    QByteArray body(1, char(count));
    // The component numbers must be those frame() hands out, so they count from 1 here too.
    for (int i = 0; i < count; ++i) body.append(char(i + 1)).append('\0');
    body.append(QByteArray::fromHex("003f00"));
    return QByteArray("\xFF\xDA") + word(int(body.size()) + 2) + body + QByteArray::fromHex("12345678");
}

// The explicit length matters more for the application segment below: its text ends in two zero
// bytes, which a plain C string would lose, leaving the 8 in its length field wrong.
const QByteArray kStart("\xFF\xD8", 2);
// An application segment as cameras write before the frame.
const QByteArray kApplication = QByteArray("\xFF\xE1") + word(8) + QByteArray("Exif\0\0", 6);

// Gives every byte string a file of its own within the test's temporary folder.
class JpegLayoutTest : public test::TempDirTest {
protected:
    std::optional<JpegLayout> layoutOf(const QByteArray &bytes) {
        // The counter rises before use, so files are named p1.jpg, p2.jpg and so on, and no case
        // can read what an earlier one wrote.
        return readJpegLayout(writeTempFile(QStringLiteral("p%1.jpg").arg(++m_files), bytes));
    }

private:
    int m_files = 0;
};

// All coefficients are expected to be held for progressive and lossless frames, and for a
// sequential frame whose first scan names fewer components than the frame. The byte count is
// expected in either case, so it alone does not say whether the memory is needed.
TEST_F(JpegLayoutTest, AFileIsReadToItsFirstScan) {
    const struct {
        const char *what;
        QByteArray bytes;
        bool holdsAll;
        // Blocks x 64 coefficients x 2 bytes, in 64 bits. Grey 16384 x 16384 gives 2048 x 2048 x
        // 128 = 536,870,912.
        qint64 coefficientBytes;
    } cases[] = {
        // 4:2:0, 4000 x 3000: the brightness in 500 x 376 blocks (375 rows
        // padded to whole units of 2), each colour in 250 x 188; 282,000
        // blocks of 64 coefficients of 2 bytes.
        {"baseline", kStart + kApplication + frame(0xC0, {4000, 3000}, kColour420) + scan(3), false, 36'096'000},
        {"extended sequential", kStart + frame(0xC1, {4000, 3000}, kColour420) + scan(3), false, 36'096'000},
        {"arithmetic sequential", kStart + frame(0xC9, {4000, 3000}, kColour420) + scan(3), false, 36'096'000},
        {"progressive", kStart + kApplication + frame(0xC2, {4000, 3000}, kColour420) + scan(1), true, 36'096'000},
        {"progressive, first scan of all", kStart + frame(0xC2, {4000, 3000}, kColour420) + scan(3), true, 36'096'000},
        {"arithmetic progressive", kStart + frame(0xCA, {4000, 3000}, kColour420) + scan(1), true, 36'096'000},
        {"sequential, one component a scan", kStart + frame(0xC0, {4000, 3000}, kColour420) + scan(1), true,
         36'096'000},
        {"lossless", kStart + frame(0xC3, {4000, 3000}, kColour420) + scan(3), true, 36'096'000},
        // Grey, 16384 x 16384: 2048 x 2048 blocks.
        {"grey progressive", kStart + frame(0xC2, {16384, 16384}, {{1, 1}}) + scan(1), true, 536'870'912},
        // 17 x 9 unsampled: 3 x 2 blocks a component.
        {"small 4:4:4", kStart + frame(0xC0, {17, 9}, kColour444) + scan(3), false, 18 * 128},
        // 17 x 9 at 4:2:0: brightness 3 x 2 blocks padded to 4 x 2, each colour 2 x 1.
        {"small 4:2:0", kStart + frame(0xC2, {17, 9}, kColour420) + scan(1), true, 12 * 128},
        // Fill bytes may come before any marker.
        {"fill bytes", kStart + "\xFF\xFF" + kApplication + "\xFF" + frame(0xC2, {17, 9}, kColour420) + scan(1), true,
         12 * 128},
    };
    for (const auto &c : cases) {
        const auto layout = layoutOf(c.bytes);
        // Must stop the test here, since the next lines dereference the optional.
        ASSERT_TRUE(layout) << c.what;
        EXPECT_EQ(layout->holdsAllCoefficients, c.holdsAll) << c.what;
        EXPECT_EQ(layout->coefficientBytes, c.coefficientBytes) << c.what;
    }
}

// Complements the handmade heads with those of a real encoder; the progressive switch is the only
// thing that differs between the two files.
TEST_F(JpegLayoutTest, FilesAsQtWritesThemAreToldApart) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    for (const bool progressive : {false, true}) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(progressive);
        ASSERT_TRUE(writer.write(image));
        const auto layout = layoutOf(buffer.data());
        ASSERT_TRUE(layout) << progressive;
        EXPECT_EQ(layout->holdsAllCoefficients, progressive);
    }
}

TEST_F(JpegLayoutTest, AHeadThatCannotBeWalkedToItsFirstScanGivesNothing) {
    QByteArray padded = kStart;
    // A length of 2 covers just the length field, so each segment is well formed and empty. Their
    // number is what makes this head fail.
    for (int i = 0; i < 300; ++i) padded.append(QByteArray("\xFF\xEF") + word(2));
    // A valid stream for the cases to damage. Its first 12 bytes are the start marker, the frame's
    // marker and length, and the six fixed body bytes, so the cut falls just before the component
    // entries.
    const QByteArray whole = kStart + frame(0xC2, {64, 64}, kColour420) + scan(1);
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"no picture", "not a picture"},
        {"a PNG", QByteArray("\x89PNG\r\n\x1a\n", 8)},
        {"ends before its scan", kStart + frame(0xC2, {64, 64}, kColour420)},
        {"ends inside its frame", whole.left(12)},
        {"ends before any frame", kStart + kApplication},
        {"ends at the picture's end marker",
         kStart + kApplication + "\xFF\xD9" + frame(0xC2, {64, 64}, kColour420) + scan(1)},
        {"a scan before any frame", kStart + scan(1) + frame(0xC2, {64, 64}, kColour420)},
        {"two frames", kStart + frame(0xC0, {64, 64}, kColour420) + frame(0xC2, {64, 64}, kColour420) + scan(1)},
        {"no width", kStart + frame(0xC2, {0, 64}, kColour420) + scan(1)},
        {"no height", kStart + frame(0xC2, {64, 0}, kColour420) + scan(1)},
        {"no component", kStart + frame(0xC2, {64, 64}, {}) + scan(1)},
        {"a sampling of 0", kStart + frame(0xC2, {64, 64}, {{0, 1}}) + scan(1)},
        {"a sampling of 5", kStart + frame(0xC2, {64, 64}, {{1, 5}}) + scan(1)},
        {"a length below its own", kStart + "\xFF\xE1" + word(1) + frame(0xC2, {64, 64}, kColour420) + scan(1)},
        {"a segment longer than the file", kStart + "\xFF\xE1" + word(60000) + frame(0xC2, {64, 64}, kColour420)},
        {"garbage where a marker belongs", kStart + "\x12\x34" + frame(0xC2, {64, 64}, kColour420) + scan(1)},
        {"300 segments before the frame", padded + frame(0xC2, {64, 64}, kColour420) + scan(1)},
    };
    for (const auto &c : cases) EXPECT_FALSE(layoutOf(c.bytes)) << c.what;
    // A file that cannot be opened gives the same empty result as a bad head.
    EXPECT_FALSE(readJpegLayout(tempPath(QStringLiteral("missing.jpg"))));
}

} // namespace
} // namespace velorin
