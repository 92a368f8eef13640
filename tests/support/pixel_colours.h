#pragma once

#include <QRgb>

class QImage;
class QRect;

namespace velorin::test {

// Whether `pixel` is `colour` give or take `tolerance` in each of red, green
// and blue: drawn colours read back from a screen or a grab.
bool nearColour(QRgb pixel, QRgb colour, int tolerance);

// Pixels of `area` in the yellow of the emoji faces. The text font's own
// black-and-white outlines of them are drawn in the text's colour and have
// none: a count well above zero means the colour emoji font drew them.
int emojiYellowPixels(const QImage &image, const QRect &area);

// Pixels of `area` in a strong colour of any hue: what colour emoji draw,
// and text, drawn in white or grey, never does.
int colouredPixels(const QImage &image, const QRect &area);

} // namespace velorin::test
