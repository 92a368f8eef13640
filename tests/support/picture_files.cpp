/*
 * Builds picture files in memory whose headers claim a size the caller picks while the file stays
 * small. The PNG is complete: its rows are all there, but one repeated byte packs down to very
 * little. The GIF carries a single pixel whatever it claims, and the JPEG is a real small one with
 * its size overwritten.
 */
#include "support/picture_files.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

#include <array>

namespace velorin::test {

namespace {

constexpr char kSample = char(0x80);

// The reflected CRC-32 that PNG chunks need, one table lookup per byte. The table is built on the
// first call and kept.
quint32 crc32(const QByteArray &bytes) {
    static const auto table = [] {
        std::array<quint32, 256> entries{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) crc = table[(crc ^ uchar(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

QByteArray bigEndian32(quint32 value) {
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

// The length counts the data alone, while the checksum covers the type as well, so even an empty
// IEND has one to compute.
QByteArray pngChunk(const char *type, const QByteArray &data) {
    const QByteArray typed = QByteArray(type) + data;
    return bigEndian32(quint32(data.size())) + typed + bigEndian32(crc32(typed));
}

int channels(PngColour colour) {
    switch (colour) {
    case PngColour::grey:
        return 1;
    case PngColour::rgb:
        return 3;
    case PngColour::rgba:
        return 4;
    }
    return 1;
}

// The filtered rows of one picture (or one pass of it) `width` x `height`:
// each a filter byte of 0 and its samples.
void appendRows(QByteArray &raw, qint64 width, qint64 height, int bitsPerPixel) {
    // An empty pass adds nothing, not even filter bytes, as PNG demands.
    if (width <= 0 || height <= 0) return;
    // Bits round up to whole bytes: 3 pixels of 24 bits give (72 + 7) / 8 = 9, and the filter byte
    // makes 10.
    QByteArray row(1 + (width * bitsPerPixel + 7) / 8, kSample);
    row[0] = 0;
    for (qint64 y = 0; y < height; ++y) raw.append(row);
}

} // namespace

QByteArray plainPng(const PlainPng &png) {
    const int bitsPerPixel = channels(png.colour) * png.bitDepth;
    const qint64 width = png.size.width();
    const qint64 height = png.size.height();
    QByteArray raw;
    if (png.interlaced) {
        struct Pass {
            int x, y, stepX, stepY;
        };
        constexpr Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const Pass &pass : kAdam7) {
            // Rounds up, so a partial step still counts: at width 5 the second pass has (5 - 4 +
            // 7) / 8 = 1 column, at width 4 it has none.
            const qint64 across = (width - pass.x + pass.stepX - 1) / pass.stepX;
            const qint64 down = (height - pass.y + pass.stepY - 1) / pass.stepY;
            appendRows(raw, across, down, bitsPerPixel);
        }
    } else {
        appendRows(raw, width, height, bitsPerPixel);
    }
    QByteArray header = bigEndian32(quint32(width)) + bigEndian32(quint32(height));
    // The enum's values are PNG's own colour type numbers, so the cast writes them as they are.
    header.append(char(png.bitDepth)).append(char(png.colour)).append('\0').append('\0').append(char(png.interlaced));
    // qCompress writes the zlib stream after four bytes of its own.
    const QByteArray stream = qCompress(raw, 9).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", stream) +
           pngChunk("IEND", QByteArray());
}

// Sizes go in as 16 bits, low byte first: 300 becomes 2C 01.
QByteArray statedGif(QSize size) {
    QByteArray gif("GIF89a");
    const auto appendSize = [&gif](QSize stated) {
        gif.append(char(stated.width() & 0xFF)).append(char(stated.width() >> 8));
        gif.append(char(stated.height() & 0xFF)).append(char(stated.height() >> 8));
    };
    appendSize(size);
    // A global table of two colours, black and white.
    gif.append(QByteArray::fromHex("800000" "000000ffffff"));
    gif.append(QByteArray::fromHex("2c00000000"));
    appendSize(size);
    // No local table; LZW with two-bit codes: clear, one black pixel, end.
    gif.append(QByteArray::fromHex("00" "02" "024401" "00" "3b"));
    return gif;
}

QByteArray jpegStating(QSize size, bool progressive) {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    QByteArray jpeg = buffer.data();
    // C2 opens a progressive frame and C0 a baseline one; if the marker is not found the result is
    // empty.
    const int frame = int(jpeg.indexOf(progressive ? "\xFF\xC2" : "\xFF\xC0"));
    if (frame < 0) return {};
    // Marker, length and precision come before the height and the width.
    qToBigEndian(quint16(size.height()), jpeg.data() + frame + 5);
    qToBigEndian(quint16(size.width()), jpeg.data() + frame + 7);
    return jpeg;
}

} // namespace velorin::test
