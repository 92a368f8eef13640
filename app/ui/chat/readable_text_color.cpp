/*
 * Picks black or white text for a background from its relative luminance.
 */
#include "ui/chat/readable_text_color.h"

#include <cmath>

namespace velorin {

namespace {

// The sRGB channel in linear light.
double linear(double channel) {
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double relativeLuminance(const QColor &color) {
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

} // namespace

QColor readableTextColorFor(const QColor &background) {
    // A grey with each channel at 0.5 has a luminance of only about 0.21, so it gets white.
    return relativeLuminance(background) > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
}

} // namespace velorin
