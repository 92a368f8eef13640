/*
 * Measures how much fine detail a picture keeps, in two ways. laplacianSpread works on any
 * picture, while stripedShare expects one that began as onePixelStripes.
 */
#include "support/sharpness.h"

#include <QImage>
#include <QSize>

#include <algorithm>
#include <cmath>

namespace velorin::test {

double laplacianSpread(const QImage &picture) {
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    auto level = [&grey](int x, int y) { return grey.constScanLine(y)[x] / 255.0; };
    double sum = 0;
    double squares = 0;
    int count = 0;
    // The outermost pixels are left out because they lack a neighbour, so a picture under 3 pixels
    // either way counts nothing and gives 0. Inside the stripes a black pixel gives 1 + 1 + 0 + 0
    // - 0 = 2 and a white one 0 + 0 + 1 + 1 - 4 = -2.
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
    // Rounding can push the variance of an even picture slightly below zero, and its root would be
    // NaN.
    return std::sqrt(std::max(0.0, squares / count - mean * mean));
}

QImage onePixelStripes(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) line[x] = x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    }
    return image;
}

double stripedShare(const QImage &picture) {
    constexpr int kHalfRange = 128;
    if (picture.width() < 2) return 0;
    const int y = picture.height() / 2;
    int steps = 0;
    for (int x = 0; x + 1 < picture.width(); ++x) {
        const int rise = qGray(picture.pixel(x + 1, y)) - qGray(picture.pixel(x, y));
        // Black to white from an even column, white to black from an odd one.
        steps += (x % 2 ? -rise : rise) >= kHalfRange ? 1 : 0;
    }
    return double(steps) / (picture.width() - 1);
}

} // namespace velorin::test
