/*
 * Builds the fonts that bubble contents draw with, scaling the requested pixel size through
 * Typography before applying weight and slant.
 */
#include "ui/chat/content/slot_content.h"

#include "ui/theme/typography.h"

namespace velorin {

QFont contentFont(double px, double textScale, int weight, bool italic) {
    QFont font;
    font.setPixelSize(Typography::pixelSizeAt(px, textScale));
    font.setWeight(QFont::Weight(weight));
    font.setItalic(italic);
    return font;
}

} // namespace velorin
