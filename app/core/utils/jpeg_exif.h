#pragma once

#include <QByteArray>

namespace velorin {

// Carries the EXIF block of one JPEG over to a re-encoded copy of its image.
class JpegExif {
public:
    JpegExif() = delete;

    // `encoded` with the EXIF block of `source` placed after its header, the
    // orientation tag set to "normal": the pixels of `encoded` are already
    // upright, and a viewer must not turn them again. `encoded` unchanged when
    // `source` is no JPEG or has no EXIF block.
    static QByteArray carryOver(const QByteArray &source, const QByteArray &encoded);
};

} // namespace velorin
