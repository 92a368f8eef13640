#include "ui/components/soft_line.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <utility>

namespace velorin {

namespace {

// Every channel of a premultiplied pixel times alpha / 255, two at a time.
QRgb byteMul(QRgb pixel, uint alpha) {
    uint low = (pixel & 0x00FF00FFu) * alpha;
    low = ((low + ((low >> 8) & 0x00FF00FFu) + 0x00800080u) >> 8) & 0x00FF00FFu;
    uint high = ((pixel >> 8) & 0x00FF00FFu) * alpha;
    high = (high + ((high >> 8) & 0x00FF00FFu) + 0x00800080u) & 0xFF00FF00u;
    return high | low;
}

struct Source {
    QRgb opaque;
    // The line's opacity times 255.
    double alpha;
};

// Source over destination at `coverage` of the line's opacity.
void blend(QImage &image, int x, int y, const Source &source, double coverage) {
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return;
    const uint alpha = uint(source.alpha * coverage + 0.5);
    if (alpha == 0) return;
    auto *pixel = reinterpret_cast<QRgb *>(image.scanLine(y)) + x;
    *pixel = byteMul(source.opaque, alpha) + byteMul(*pixel, 255 - alpha);
}

double fraction(double value) {
    return value - std::floor(value);
}

} // namespace

void drawSoftLine(QImage &image, QPointF from, QPointF to, const QColor &color, double opacity) {
    const Source source{qRgba(color.red(), color.green(), color.blue(), 255), std::clamp(opacity, 0.0, 1.0) * 255};
    double x0 = from.x(), y0 = from.y(), x1 = to.x(), y1 = to.y();
    const bool steep = std::abs(y1 - y0) > std::abs(x1 - x0);
    if (steep) {
        std::swap(x0, y0);
        std::swap(x1, y1);
    }
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const double dx = x1 - x0;
    const double gradient = dx == 0 ? 1.0 : (y1 - y0) / dx;
    auto plot = [&](int major, int minor, double coverage) {
        if (steep)
            blend(image, minor, major, source, coverage);
        else
            blend(image, major, minor, source, coverage);
    };
    // Pixel centres lie at half coordinates: shift so that a line through
    // centres lands on whole rows.
    x0 -= 0.5;
    x1 -= 0.5;
    y0 -= 0.5;
    y1 -= 0.5;
    const int first = int(std::lround(x0));
    const int last = int(std::lround(x1));
    double y = y0 + gradient * (first - x0);
    // The ends lie under the dots, so they are drawn whole.
    for (int x = first; x <= last; ++x) {
        const int row = int(std::floor(y));
        plot(x, row, 1 - fraction(y));
        plot(x, row + 1, fraction(y));
        y += gradient;
    }
}

} // namespace velorin
