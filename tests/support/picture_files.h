#pragma once

#include <QByteArray>
#include <QSize>

namespace velorin::test {

// Picture files that are small on disk and state a size of the test's
// choice, as a peer can send them: the reader of each makes the whole
// picture, or every coefficient of it, in memory.

enum class PngColour { grey = 0, rgb = 2, rgba = 6 };

struct PlainPng {
    QSize size;
    PngColour colour = PngColour::rgb;
    // 8 or 16 bits per sample.
    int bitDepth = 8;
    // Stored in the seven passes of Adam7.
    bool interlaced = false;
};

// A PNG of one mid-grey colour (half transparent where it has alpha).
QByteArray plainPng(const PlainPng &png);

// A GIF whose screen and one image state `size`, with next to no picture
// data after them.
QByteArray statedGif(QSize size);

// A JPEG whose frame states `size`: written 16 x 16 pixels, then its frame's
// size rewritten, so its scans hold far less than the frame says.
QByteArray jpegStating(QSize size, bool progressive);

} // namespace velorin::test
