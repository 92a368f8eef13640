/*
 * Copies the EXIF segment of one JPEG into another as raw bytes, without decoding either picture.
 * Both files are walked as a chain of marker segments. The first EXIF segment of the source is cut
 * out, its orientation entries are rewritten in that copy, and the copy is inserted near the front
 * of the encoded file. The inputs themselves stay untouched.
 */
#include "core/utils/jpeg_exif.h"

#include <QList>

#include <optional>

namespace velorin {

namespace {

constexpr unsigned char kMarker = 0xFF;
constexpr unsigned char kStartOfImage = 0xD8;
constexpr unsigned char kStartOfScan = 0xDA;
constexpr unsigned char kEndOfImage = 0xD9;
constexpr unsigned char kApp0 = 0xE0;
constexpr unsigned char kApp1 = 0xE1;
constexpr quint16 kOrientationTag = 0x0112;
constexpr quint16 kTypeShort = 3;
// Offsets stored in the TIFF part count from here: the directory pointer at TIFF offset 4 lies at
// byte 14 of the segment.
constexpr qsizetype kTiffStart = 4 + 6; // marker and length, then "Exif\0\0"

// Where char is signed, 0xFF would read as -1 and never equal `kMarker`; the cast prevents that.
unsigned char byteAt(const QByteArray &data, qsizetype at) {
    return static_cast<unsigned char>(data[at]);
}

struct Segment {
    qsizetype start = 0; // at the 0xFF of its marker
    qsizetype size = 0;  // marker, length and payload
    unsigned char marker = 0;
};

// The segments before the image data; empty when `jpeg` is no JPEG or one
// runs past the end.
QList<Segment> headerSegments(const QByteArray &jpeg) {
    QList<Segment> segments;
    if (jpeg.size() < 4 || byteAt(jpeg, 0) != kMarker || byteAt(jpeg, 1) != kStartOfImage) return segments;
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && byteAt(jpeg, at) == kMarker) {
        const unsigned char marker = byteAt(jpeg, at + 1);
        // Compressed data follows a scan header and carries no lengths, so the walk cannot go on
        // past it.
        if (marker == kStartOfScan || marker == kEndOfImage) break;
        // The stored length counts its own two bytes but not the marker: 16 means a segment of 18
        // bytes.
        const qsizetype length = (byteAt(jpeg, at + 2) << 8) | byteAt(jpeg, at + 3);
        // A broken chain also drops the segments found before the break.
        if (length < 2 || at + 2 + length > jpeg.size()) return {};
        segments.append(Segment{at, 2 + length, marker});
        at += 2 + length;
    }
    return segments;
}

bool isExif(const QByteArray &jpeg, const Segment &segment) {
    // APP1 also carries other data such as XMP, so the signature decides. The explicit 6 keeps its
    // two zero bytes, at which a plain C string would end.
    return segment.marker == kApp1 && segment.size >= kTiffStart &&
           jpeg.mid(segment.start + 4, 6) == QByteArray("Exif\0\0", 6);
}

// Reads and writes the TIFF structure inside an EXIF segment, bounds-checked.
class Tiff {
public:
    // Keeps a reference: the array must outlive this object, and writes change the caller's bytes.
    explicit Tiff(QByteArray &segment) : m_data(segment) {}

    std::optional<quint16> read16(qsizetype offset) const {
        const qsizetype at = kTiffStart + offset;
        if (offset < 0 || at + 2 > m_data.size()) return std::nullopt;
        const quint16 a = byteAt(m_data, at), b = byteAt(m_data, at + 1);
        return m_bigEndian ? quint16((a << 8) | b) : quint16((b << 8) | a);
    }
    std::optional<quint32> read32(qsizetype offset) const {
        // In little-endian data the high half comes second: bytes 08 00 00 00 give low 8, high 0,
        // so 8.
        const auto high = read16(m_bigEndian ? offset : offset + 2);
        const auto low = read16(m_bigEndian ? offset + 2 : offset);
        if (!high || !low) return std::nullopt;
        return (quint32(*high) << 16) | *low;
    }
    // Checks no bounds itself; the caller must have read the same place successfully first.
    void write16(qsizetype offset, quint16 value) {
        const qsizetype at = kTiffStart + offset;
        m_data[at] = char(m_bigEndian ? value >> 8 : value & 0xFF);
        m_data[at + 1] = char(m_bigEndian ? value & 0xFF : value >> 8);
    }

    // Sets every orientation entry of the first image directory to 1.
    void makeUpright() {
        if (m_data.size() < kTiffStart + 8) return;
        const QByteArray order = m_data.mid(kTiffStart, 2);
        // Must be set before the first read16, which depends on it.
        if (order == "MM") m_bigEndian = true;
        else if (order != "II") return;
        if (read16(2) != 42) return;
        const auto directory = read32(4);
        if (!directory) return;
        const auto count = read16(*directory);
        if (!count) return;
        for (quint32 i = 0; i < *count; ++i) {
            // Entries of 12 bytes follow a two-byte count: with the directory at 8, entry 1 starts
            // at 8 + 2 + 12 = 22.
            const qsizetype entry = qsizetype(*directory) + 2 + qsizetype(i) * 12;
            const auto tag = read16(entry);
            const auto type = read16(entry + 2);
            if (!tag || !type || !read32(entry + 8)) return;
            // A short fills the first two bytes of the four-byte value field in either byte order.
            if (*tag == kOrientationTag && *type == kTypeShort) write16(entry + 8, 1);
        }
    }

private:
    QByteArray &m_data;
    bool m_bigEndian = false;
};

} // namespace

QByteArray JpegExif::carryOver(const QByteArray &source, const QByteArray &encoded) {
    QByteArray exif;
    for (const auto &segment : headerSegments(source)) {
        if (isExif(source, segment)) {
            exif = source.mid(segment.start, segment.size);
            break;
        }
    }
    if (exif.isEmpty()) return encoded;
    // Overwrites bytes in place, so the segment's stored length stays right.
    Tiff(exif).makeUpright();

    const auto target = headerSegments(encoded);
    // Tested apart from `target`, which is also empty for a JPEG whose segment chain is broken;
    // the block then goes in at byte 2.
    if (encoded.size() < 2 || byteAt(encoded, 0) != kMarker || byteAt(encoded, 1) != kStartOfImage) return encoded;
    // After a JFIF header, which readers expect first.
    qsizetype insertAt = 2;
    if (!target.isEmpty() && target.first().marker == kApp0) insertAt = target.first().start + target.first().size;
    QByteArray result = encoded;
    result.insert(insertAt, exif);
    return result;
}

} // namespace velorin
