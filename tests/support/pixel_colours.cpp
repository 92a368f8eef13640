/*
 * Compares and counts pixels by colour. The two counters share one loop over the part of the area
 * that lies inside the image, and differ in the test they hand it.
 */
#include "support/pixel_colours.h"

#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdlib>

namespace velorin::test {

bool nearColour(QRgb pixel, QRgb colour, int tolerance) {
    return std::abs(qRed(pixel) - qRed(colour)) <= tolerance && std::abs(qGreen(pixel) - qGreen(colour)) <= tolerance &&
           std::abs(qBlue(pixel) - qBlue(colour)) <= tolerance;
}

namespace {

template <typename Counted>
int pixelsOf(const QImage &image, const QRect &area, Counted counted) {
    // Clipping keeps the reads inside the image; an area wholly outside leaves an empty rectangle,
    // and the count is 0.
    const QRect part = area.intersected(image.rect());
    int count = 0;
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x)
            if (counted(image.pixelColor(x, y))) ++count;
    return count;
}

// Grey and white have no saturation and black has no value, so they fail here.
bool strong(const QColor &colour) {
    return colour.hsvSaturation() > 150 && colour.value() > 150;
}

} // namespace

int emojiYellowPixels(const QImage &image, const QRect &area) {
    return pixelsOf(image, area,
                    [](const QColor &colour) { return strong(colour) && colour.hsvHue() >= 30 && colour.hsvHue() <= 60; });
}

int colouredPixels(const QImage &image, const QRect &area) {
    return pixelsOf(image, area, strong);
}

} // namespace velorin::test
