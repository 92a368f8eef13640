#pragma once

class QImage;
class QSize;

namespace velorin::test {

// How sharp a picture is: the spread (standard deviation) of the Laplacian
// of its grey levels, on a scale of 0 to 1 per level. Blurring lowers it;
// compare it with the same measure of the picture it should look like.
double laplacianSpread(const QImage &picture);

// Black and white columns one pixel wide, starting with black: the finest
// detail a picture holds. Shrinking or resampling turns them grey.
QImage onePixelStripes(QSize size);
// The share of neighbouring columns along the middle row of `picture` that
// still step between black and white as those stripes do, by at least half
// the range: 1 for the stripes themselves, near 0 once they are grey.
double stripedShare(const QImage &picture);

} // namespace velorin::test
