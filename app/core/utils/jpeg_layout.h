#pragma once

#include <QtGlobal>

#include <optional>

class QString;

namespace velorin {

// What the head of a JPEG file says about the memory its decoding takes.
struct JpegLayout {
    // Whether the decoder holds every coefficient of the picture before it
    // gives its first row: the file is progressive (or of a kind decoded
    // like one), or its first scan leaves a component for a later scan.
    // Otherwise it decodes a band at a time and can cut and shrink as it goes.
    bool holdsAllCoefficients = false;
    // What every coefficient of the picture takes, in bytes.
    qint64 coefficientBytes = 0;
};

// Reads the markers of a JPEG file up to its first scan, skipping the
// contents of the others. None when the file is no JPEG or its head is not
// read within a bounded number of markers.
std::optional<JpegLayout> readJpegLayout(const QString &path);

} // namespace velorin
