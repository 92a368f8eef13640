/*
 * Paints a dim box with an icon, an optional label and a moving light band. One looping animation
 * drives it: each new value asks for a repaint, and `paintEvent` works out the band's place from
 * the current value. The show and hide events start and stop the animation, so a hidden
 * placeholder asks for no frames.
 */
#include "ui/chat/media/media_loading_placeholder.h"

#include "ui/theme/material_icons.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace velorin {

namespace {
constexpr QRgb kShimmerBase = 0xFF212121;
constexpr QRgb kShimmerHighlight = 0xFF424242;
constexpr int kLabelGap = 8;
constexpr int kLabelPx = 12;
} // namespace

MediaLoadingPlaceholder::MediaLoadingPlaceholder(QString label, double cornerRadius, QWidget *parent)
    : QWidget(parent), m_label(std::move(label)), m_radius(cornerRadius), m_sweep(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("mediaLoadingPlaceholder"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_sweep->setStartValue(0.0);
    m_sweep->setEndValue(1.0);
    m_sweep->setDuration(kSweepMs);
    // A loop count of -1 repeats until `stop` is called.
    m_sweep->setLoopCount(-1);
    connect(m_sweep, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

bool MediaLoadingPlaceholder::isSweeping() const {
    return m_sweep->state() == QAbstractAnimation::Running;
}

void MediaLoadingPlaceholder::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath page;
    page.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.setClipPath(page);
    painter.fillRect(rect(), QColor::fromRgba(kShimmerBase));

    QFont labelFont;
    labelFont.setPixelSize(kLabelPx);
    const QFontMetrics metrics(labelFont);
    const QRect labelBox = metrics.boundingRect(rect(), Qt::AlignHCenter | Qt::TextWordWrap, m_label);
    const int labelHeight = m_label.isEmpty() ? 0 : kLabelGap + labelBox.height();
    // Icon, gap and label are centred as one block. At a height of 240 the icon starts at 88
    // without a label, and at 76 with a label 15 high, from (240 - 64 - 23) / 2 in whole pixels.
    const int top = (height() - kIconSize - labelHeight) / 2;
    const QRectF icon((width() - kIconSize) / 2.0, top, kIconSize, kIconSize);
    MaterialIcons::paint(painter, icon, "image", kIconSize, QColor::fromRgba(kShimmerHighlight));
    if (!m_label.isEmpty()) {
        painter.setFont(labelFont);
        painter.setPen(QColor(255, 255, 255, int(255 * 0.7)));
        painter.drawText(QRect(0, top + kIconSize + kLabelGap, width(), labelBox.height()),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_label);
    }

    // The sweep: a band of the lighter grey crossing from left to right.
    const double at = m_sweep->currentValue().toDouble();
    const double band = width() * 0.6;
    // At a width of 240 the band is 144 wide and its centre runs from -144 to 384, so along the
    // top edge it enters and leaves completely. The gradient's lower end point tilts the band.
    const double centre = -band + at * (width() + 2 * band);
    QLinearGradient sweep(centre - band / 2, 0, centre + band / 2, height() * 0.3);
    QColor light = QColor::fromRgba(kShimmerHighlight);
    QColor clear = light;
    clear.setAlpha(0);
    light.setAlpha(140);
    sweep.setColorAt(0, clear);
    sweep.setColorAt(0.5, light);
    sweep.setColorAt(1, clear);
    // Beyond its ends the gradient continues with the clear end colour, so filling the whole box
    // lightens only the band. Coming last, it passes over the icon and label too.
    painter.fillRect(rect(), sweep);
}

void MediaLoadingPlaceholder::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Starting a stopped animation begins at 0, so each showing opens with the band at the left.
    m_sweep->start();
}

void MediaLoadingPlaceholder::hideEvent(QHideEvent *event) {
    m_sweep->stop();
    QWidget::hideEvent(event);
}

} // namespace velorin
