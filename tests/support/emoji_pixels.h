#pragma once

class QImage;
class QRect;

namespace velorin::test {

// Pixels of `area` in the yellow of the emoji faces. The text font's own
// black-and-white outlines of them are drawn in the text's colour and have
// none: a count well above zero means the colour emoji font drew them.
int emojiYellowPixels(const QImage &image, const QRect &area);

} // namespace velorin::test
