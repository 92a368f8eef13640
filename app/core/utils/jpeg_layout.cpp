#include "core/utils/jpeg_layout.h"

#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>

namespace velorin {

namespace {

// A camera's file has a dozen markers before its first scan; a head that
// goes on far longer is not worth walking.
constexpr int kMaxMarkers = 256;
// The most components and sampling factors a decoder accepts.
constexpr int kMaxComponents = 10;
constexpr int kMaxSampling = 4;
constexpr qint64 kBlockSide = 8;
constexpr qint64 kCoefficientBytes = 2;

struct Sampling {
    int horizontal;
    int vertical;
};

struct Frame {
    uchar code = 0;
    qint64 width = 0;
    qint64 height = 0;
    QList<Sampling> components;
};

qint64 ceilDiv(qint64 a, qint64 b) {
    return (a + b - 1) / b;
}

qint64 roundUp(qint64 a, qint64 b) {
    return ceilDiv(a, b) * b;
}

std::optional<int> readByte(QFile &file) {
    char byte = 0;
    if (!file.getChar(&byte)) return std::nullopt;
    return uchar(byte);
}

std::optional<int> readWord(QFile &file) {
    const auto high = readByte(file);
    const auto low = readByte(file);
    if (!high || !low) return std::nullopt;
    return (*high << 8) | *low;
}

// A frame marker: one of the start-of-frame codes, not the tables that
// share their range.
bool isFrame(int code) {
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// Baseline and extended sequential frames (Huffman or arithmetic coded):
// each component is decoded in one scan.
bool isSequential(int code) {
    return code == 0xC0 || code == 0xC1 || code == 0xC9;
}

bool hasNoLength(int code) {
    return code == 0x01 || (code >= 0xD0 && code <= 0xD8);
}

std::optional<Frame> readFrame(QFile &file, int code, int length) {
    const QByteArray body = file.read(length);
    if (body.size() != length || length < 6) return std::nullopt;
    const auto at = [&](int i) { return int(uchar(body[i])); };
    Frame frame;
    frame.code = uchar(code);
    frame.height = (at(1) << 8) | at(2);
    frame.width = (at(3) << 8) | at(4);
    const int count = at(5);
    if (frame.width == 0 || frame.height == 0 || count < 1 || count > kMaxComponents || length < 6 + 3 * count)
        return std::nullopt;
    for (int i = 0; i < count; ++i) {
        const int factors = at(6 + 3 * i + 1);
        const Sampling sampling{factors >> 4, factors & 0x0F};
        if (sampling.horizontal < 1 || sampling.horizontal > kMaxSampling || sampling.vertical < 1 ||
            sampling.vertical > kMaxSampling)
            return std::nullopt;
        frame.components.append(sampling);
    }
    return frame;
}

// Each component is kept in blocks of 8 x 8 coefficients at its own
// sampling, padded to whole units of its sampling factors.
qint64 coefficientBytes(const Frame &frame) {
    int widest = 1;
    int tallest = 1;
    for (const Sampling &c : frame.components) {
        widest = std::max(widest, c.horizontal);
        tallest = std::max(tallest, c.vertical);
    }
    qint64 bytes = 0;
    for (const Sampling &c : frame.components) {
        const qint64 across = roundUp(ceilDiv(frame.width * c.horizontal, widest * kBlockSide), c.horizontal);
        const qint64 down = roundUp(ceilDiv(frame.height * c.vertical, tallest * kBlockSide), c.vertical);
        bytes += across * down * kBlockSide * kBlockSide * kCoefficientBytes;
    }
    return bytes;
}

} // namespace

std::optional<JpegLayout> readJpegLayout(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    if (readWord(file) != 0xFFD8) return std::nullopt;
    std::optional<Frame> frame;
    for (int markers = 0; markers < kMaxMarkers; ++markers) {
        if (readByte(file) != 0xFF) return std::nullopt;
        auto code = readByte(file);
        // Any number of fill bytes may come before a marker's code.
        while (code == 0xFF) code = readByte(file);
        if (!code) return std::nullopt;
        if (hasNoLength(*code)) continue;
        const auto length = readWord(file);
        if (!length || *length < 2) return std::nullopt;
        const int body = *length - 2;
        if (isFrame(*code)) {
            if (frame) return std::nullopt;
            frame = readFrame(file, *code, body);
            if (!frame) return std::nullopt;
        } else if (*code == 0xDA) {
            const auto inScan = readByte(file);
            if (!frame || !inScan) return std::nullopt;
            const bool oneScan = isSequential(frame->code) && *inScan >= frame->components.size();
            return JpegLayout{!oneScan, coefficientBytes(*frame)};
        } else if (*code == 0xD9 || !file.seek(file.pos() + body) || file.pos() > file.size()) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace velorin
