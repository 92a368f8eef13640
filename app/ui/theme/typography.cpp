/*
 * Remembers the unscaled size given to each widget and sets the fonts again from those sizes when
 * the scale changes, so repeated changes add up no rounding error.
 */
#include "ui/theme/typography.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace velorin {

namespace {
constexpr double kLargestPixelSize = 1000;
} // namespace

Typography::Typography(const StateValue<double> &fontScale, QObject *parent)
    : QObject(parent), m_scale(fontScale.get()) {
    connect(&fontScale, &StateValueSignals::changed, this, [this, &fontScale] {
        // The new scale is stored first because resizing reads it; the signal goes out last, when
        // the fonts already have their new sizes.
        m_scale = fontScale.get();
        rescaleAll();
        Q_EMIT scaleChanged();
    });
}

double Typography::scale() const {
    return m_scale;
}

int Typography::pixelSize(double logicalPx) const {
    return pixelSizeAt(logicalPx, m_scale);
}

int Typography::pixelSizeAt(double logicalPx, double scale) {
    // A scale that is no usable number (a hand-edited store) shows the base size.
    const double usable = std::isfinite(scale) && scale > 0 ? scale : 1.0;
    // For example, 14 at 1.25 is 17.5 and becomes 18.
    return int(std::lround(std::clamp(logicalPx * usable, 1.0, kLargestPixelSize)));
}

void Typography::apply(QWidget *widget, double logicalPx) {
    // Connected at the first call alone, so a widget given several sizes has one handler, which
    // removes its pointer before a later rescale could use it.
    if (!m_sizes.contains(widget))
        connect(widget, &QObject::destroyed, this, [this, widget] { m_sizes.remove(widget); });
    m_sizes.insert(widget, logicalPx);
    resize(widget, logicalPx);
}

void Typography::resize(QWidget *widget, double logicalPx) const {
    QFont font = widget->font();
    font.setPixelSize(pixelSize(logicalPx));
    widget->setFont(font);
}

void Typography::rescaleAll() {
    for (auto it = m_sizes.cbegin(); it != m_sizes.cend(); ++it) resize(it.key(), it.value());
}

} // namespace velorin
