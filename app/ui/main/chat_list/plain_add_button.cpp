/*
 * Draws a round button with a plus and fades a white light on its circle as the pointer enters,
 * presses, releases and leaves. Each of these events calls lightTo with a new level; the animation
 * holds the current light, and each of its steps triggers a repaint that reads it.
 */
#include "ui/main/chat_list/plain_add_button.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace velorin {

namespace {
constexpr int kShapeMs = 200;
constexpr double kHoverLight = 0.08;
constexpr double kPressLight = 0.16;
} // namespace

PlainAddButton::PlainAddButton(QWidget *parent) : QAbstractButton(parent), m_light(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("plainAddButton"));
    setFixedSize(kDiameter, kDiameter);
    setCursor(Qt::PointingHandCursor);
    m_light->setDuration(kShapeMs);
    m_light->setStartValue(0.0);
    m_light->setEndValue(0.0);
    connect(m_light, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::pressed, this, [this] { lightTo(kPressLight); });
    // A press may end with the pointer outside, so the light falls back to the hover level only if
    // the pointer is still over the button.
    connect(this, &QAbstractButton::released, this, [this] { lightTo(underMouse() ? kHoverLight : 0.0); });
}

// Starts from the light reached so far, read before the restart, so a change midway does not jump:
// a press while hover is at 0.05 runs from 0.05 to 0.16.
void PlainAddButton::lightTo(double level) {
    const QVariant now = m_light->currentValue();
    m_light->stop();
    m_light->setStartValue(now.isValid() ? now.toDouble() : 0.0);
    m_light->setEndValue(level);
    m_light->start();
}

void PlainAddButton::enterEvent(QEnterEvent *event) {
    lightTo(kHoverLight);
    QAbstractButton::enterEvent(event);
}

void PlainAddButton::leaveEvent(QEvent *event) {
    lightTo(0.0);
    QAbstractButton::leaveEvent(event);
}

void PlainAddButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double light = m_light->currentValue().toDouble();
    if (light > 0) {
        QColor splash(Qt::white);
        splash.setAlphaF(float(light));
        p.setPen(Qt::NoPen);
        p.setBrush(splash);
        p.drawEllipse(rect());
    }
    // Half the thickness, 1.25, makes the bar ends half circles. In the 64 px square the level bar
    // spans x 14 to 50 and y 30.75 to 33.25.
    const double radius = kBarThickness / 2;
    const QPointF centre = QRectF(rect()).center();
    QPainterPath plus;
    plus.addRoundedRect(QRectF(centre.x() - kGlyphSize / 2.0, centre.y() - radius, kGlyphSize, kBarThickness), radius,
                        radius);
    plus.addRoundedRect(QRectF(centre.x() - radius, centre.y() - kGlyphSize / 2.0, kBarThickness, kGlyphSize), radius,
                        radius);
    // The bars cross in the middle; the default odd-even rule would leave a hole there.
    plus.setFillRule(Qt::WindingFill);
    p.fillPath(plus, Qt::white);
}

// Compares squared distances from the centre (32, 32) with 32² = 1024: the corner (0, 0) gives
// 2048 and misses, (32, 2) gives 900 and hits.
bool PlainAddButton::hitButton(const QPoint &pos) const {
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    return d.x() * d.x() + d.y() * d.y() <= (kDiameter / 2.0) * (kDiameter / 2.0);
}

} // namespace velorin
