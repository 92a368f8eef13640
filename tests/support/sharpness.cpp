#include "support/sharpness.h"

#include <QImage>

#include <algorithm>
#include <cmath>

namespace velorin::test {

double laplacianSpread(const QImage &picture) {
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    auto level = [&grey](int x, int y) { return grey.constScanLine(y)[x] / 255.0; };
    double sum = 0;
    double squares = 0;
    int count = 0;
    for (int y = 1; y + 1 < grey.height(); ++y)
        for (int x = 1; x + 1 < grey.width(); ++x) {
            const double laplacian =
                level(x - 1, y) + level(x + 1, y) + level(x, y - 1) + level(x, y + 1) - 4 * level(x, y);
            sum += laplacian;
            squares += laplacian * laplacian;
            ++count;
        }
    if (count == 0) return 0;
    const double mean = sum / count;
    return std::sqrt(std::max(0.0, squares / count - mean * mean));
}

} // namespace velorin::test
