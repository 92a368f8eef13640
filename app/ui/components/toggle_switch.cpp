/*
 * Paints a checkable button as a sliding switch. QAbstractButton handles the input, flips the
 * checked state and asks for the repaint, so paintEvent() just reads isChecked() and no state is
 * kept here.
 */
#include "ui/components/toggle_switch.h"

#include "ui/theme/theme_constants.h"

#include <QPainter>

namespace velorin {

namespace {
constexpr int kWidth = 44;
constexpr int kHeight = 24;
constexpr int kThumbMargin = 3;
} // namespace

ToggleSwitch::ToggleSwitch(QWidget *parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const {
    return {kWidth, kHeight};
}

void ToggleSwitch::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset lets the 1 px outline, centred on its path, fill whole pixels and stay
    // within the 44 × 24 widget.
    const QRectF track(0.5, 0.5, kWidth - 1, kHeight - 1);
    const QColor primary = QColor::fromRgba(kPrimaryColor);
    painter.setPen(isChecked() ? QPen(Qt::NoPen) : QPen(QColor(255, 255, 255, 90), 1));
    painter.setBrush(isChecked() ? primary.lighter(170) : QColor(255, 255, 255, 30));
    painter.drawRoundedRect(track, kHeight / 2.0, kHeight / 2.0);
    const double diameter = kHeight - 2 * kThumbMargin;
    // The thumb is 24 - 2 * 3 = 18 px wide, so it starts at x = 3 when off and at 44 - 3 - 18 = 23
    // when on.
    const double left = isChecked() ? kWidth - kThumbMargin - diameter : kThumbMargin;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? primary : QColor(Qt::gray));
    painter.drawEllipse(QRectF(left, kThumbMargin, diameter, diameter));
}

} // namespace velorin
