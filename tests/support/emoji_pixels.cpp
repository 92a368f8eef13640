/*
 * Counts the bright, strongly coloured pixels with a hue from 30 to 60 degrees.
 */
#include "support/emoji_pixels.h"

#include <QColor>
#include <QImage>
#include <QRect>

namespace velorin::test {

int emojiYellowPixels(const QImage &image, const QRect &area) {
    // Clipping keeps each read inside the image; an area wholly outside gives an empty rectangle
    // and a count of 0.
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
