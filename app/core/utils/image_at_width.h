#pragma once

#include <QImage>
#include <QString>

namespace velorin {

// Reads an image file at most `width` pixels wide as it is shown (its EXIF
// turn applied), keeping its proportions, and decodes no more pixels than
// that: a 12-megapixel photo shown 480 pixels wide never sits in memory at
// full size. A narrower image keeps its own size; `width` 0 reads it whole.
// A null image when the file is no readable image. Blocking: call it off
// the UI thread.
QImage readImageAtWidth(const QString &path, int width);

} // namespace velorin
