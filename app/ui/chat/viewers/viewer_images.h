#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace velorin {

// Reads an image file turned as its EXIF says, fitted inside `bound`
// (keeping its proportions; a smaller image keeps its own size) as sharp as
// a smooth scale of the whole file, decoding a JPEG at no more than twice
// that size: a 12-megapixel photo shown on a screen never sits in memory at
// full size. Null when the file is no readable image or states more pixels
// than `kMaxStatedPixels`. Blocking: call it off the UI thread.
QImage readImageWithin(const QString &path, QSize bound);

} // namespace velorin
