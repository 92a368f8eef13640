/*
 * Draws a three-quarter arc that turns clockwise once a second. An endless animation runs an angle
 * from 0 to 360, each change asks for a repaint, and paintEvent reads the current angle back. The
 * show and hide events start and stop it, so a hidden spinner asks for no repaints.
 */
#include "ui/components/busy_spinner.h"

#include <QPainter>
#include <QVariantAnimation>

namespace velorin {

namespace {
constexpr int kTurnMs = 1000;
constexpr int kArcDegrees = 270;
} // namespace

BusySpinner::BusySpinner(int diameter, QColor color, QWidget *parent)
    : QWidget(parent), m_color(color), m_turn(new QVariantAnimation(this)) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_turn->setStartValue(0);
    m_turn->setEndValue(360);
    m_turn->setDuration(kTurnMs);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

bool BusySpinner::isTurning() const {
    return m_turn->state() == QAbstractAnimation::Running;
}

void BusySpinner::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = std::max(1.5, width() / 10.0);
    p.setPen(QPen(m_color, stroke, Qt::SolidLine, Qt::RoundCap));
    const QRectF box = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    // drawArc counts sixteenths of a degree, anticlockwise from three o'clock, so the minus sign
    // gives a clockwise turn: 90 becomes -1440.
    const int start = -m_turn->currentValue().toInt() * 16;
    p.drawArc(box, start, kArcDegrees * 16);
}

void BusySpinner::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    m_turn->start();
}

void BusySpinner::hideEvent(QHideEvent *event) {
    m_turn->stop();
    QWidget::hideEvent(event);
}

} // namespace velorin
