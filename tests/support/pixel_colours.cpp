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

int emojiYellowPixels(const QImage &image, const QRect &area) {
    const QRect part = area.intersected(image.rect());
    int count = 0;
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (colour.hsvSaturation() > 150 && colour.value() > 150 && colour.hsvHue() >= 30 && colour.hsvHue() <= 60)
                ++count;
        }
    return count;
}

} // namespace velorin::test
