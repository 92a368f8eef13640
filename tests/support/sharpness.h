#pragma once

class QImage;

namespace velorin::test {

// How sharp a picture is: the spread (standard deviation) of the Laplacian
// of its grey levels, on a scale of 0 to 1 per level. Blurring lowers it;
// compare it with the same measure of the picture it should look like.
double laplacianSpread(const QImage &picture);

} // namespace velorin::test
