#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace velorin {

// The most pixels a picture may state in its header and still be decoded:
// room for the largest camera photos (200 megapixels). A file of a few
// hundred bytes can state 40,000 x 40,000 pixels, and decoding it costs
// seconds even at a small size.
inline constexpr qint64 kMaxStatedPixels = 16384LL * 16384;

// The most a picture cut to cover a box may be longer than wide, or wider
// than long. A long screenshot or a panorama stays far inside it; a picture
// one pixel wide and thousands long is no photo, and covering a square with
// it would make every pixel of its length a row of the square.
inline constexpr int kMaxCoverAspect = 100;

// The most memory a picture whose reader cannot cut or shrink it while
// decoding (a PNG, a GIF, a progressive JPEG ...) may take to decode: the
// whole picture, or every coefficient of it, is held before the first pixel
// of the size drawn exists. A screenshot of a 4K screen fits; a PNG of a few
// kilobytes stating 5600 x 5600 pixels, which would take 120 MB for a 96 px
// avatar, does not.
inline constexpr qint64 kMaxWholeDecodeBytes = 48LL * 1024 * 1024;

// Decodes that hold more than this run one at a time: a chat or a gallery
// full of large pictures then holds one of them at once, not one per
// thread of the pool.
inline constexpr qint64 kSerialDecodeBytes = 8LL * 1024 * 1024;

// Whether a picture that states this size may be decoded; a picture whose
// reader cannot tell its size before decoding is left to the reader's own
// allocation limit.
bool mayDecode(QSize stated);

// Whether the picture in a file may be decoded whole at its own size, as a
// player decodes every frame of a GIF: it states no more pixels than
// `kMaxStatedPixels` and such a decode holds no more than
// `kMaxWholeDecodeBytes`. Reads only the file's header.
bool mayDecodeWhole(const QString &path);

// Reads an image file at most `width` pixels wide as it is shown (its EXIF
// turn applied), keeping its proportions, and decodes no more pixels than
// that: a 12-megapixel photo shown 480 pixels wide never sits in memory at
// full size. A narrower image keeps its own size; `width` 0 reads it whole.
// A null image when the file is no readable image, states more pixels than
// `kMaxStatedPixels` or would hold more than `kMaxWholeDecodeBytes` while it
// is decoded. Blocking: call it off the UI thread.
QImage readImageAtWidth(const QString &path, int width);

// Reads an image file turned as its EXIF says, fitted inside `bound`
// (keeping its proportions; a smaller image keeps its own size) as sharp as
// a smooth scale of the whole file, decoding a JPEG at no more than twice
// that size: a 12-megapixel photo shown on a screen never sits in memory at
// full size. Null when the file is no readable image, states more pixels
// than `kMaxStatedPixels` or would hold more than `kMaxWholeDecodeBytes`
// while it is decoded. Blocking: call it off the UI thread.
QImage readImageWithin(const QString &path, QSize bound);

// Reads the middle of an image file (its EXIF turn applied) that has the
// proportions of `box`, exactly `box` large: the part that covers the box is
// cut from the picture as stored before it is decoded or scaled, so no more
// than the box's pixels (or the cut's, when it is smaller) are ever held
// where the reader can cut and shrink while it decodes. A JPEG's cut may move
// a few stored pixels onto the step its reader shrinks by. A null image when the
// file is no readable image, states more pixels than `kMaxStatedPixels`,
// would hold more than `kMaxWholeDecodeBytes` while it is decoded, or is more
// than `kMaxCoverAspect` times longer than wide (or wider than long).
// Blocking: call it off the UI thread.
QImage readImageCovering(const QString &path, QSize box);

} // namespace velorin
