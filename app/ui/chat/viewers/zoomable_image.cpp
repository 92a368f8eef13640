/*
 * Shows one picture by fitting it to the page at paint time and laying a single transform over
 * that fit. Wheel, pinch, drag and double click change the transform through setTransform, which
 * also asks for a repaint. A left press opens a gesture, moves past the drag threshold make it a
 * pan or a pager swipe, and the release closes it as a finished swipe or a tap. While double
 * clicks zoom, that tap waits on a single-shot timer, which the second click stops.
 */
#include "ui/chat/viewers/zoomable_image.h"

#include "ui/components/busy_spinner.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"

#include <QApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace velorin {

namespace {

constexpr int kSpinnerSize = 40;
constexpr int kBrokenIconSize = 48;
// One notch of a wheel (120 units) zooms by 2^(1/4).
constexpr double kWheelUnitsPerDoubling = 480;

// Measures each axis as the length of its matrix row, so translation does not count: a page moved
// at scale 1 still gives 1.
double largestScale(const QTransform &transform) {
    const double x = std::hypot(transform.m11(), transform.m12());
    const double y = std::hypot(transform.m21(), transform.m22());
    return std::max(x, y);
}

} // namespace

ZoomableImage::ZoomableImage(QWidget *parent)
    : QWidget(parent), m_spinner(new BusySpinner(kSpinnerSize, Qt::white, this)), m_tapTimer(new QTimer(this)) {
    setObjectName(QStringLiteral("zoomableImage"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    m_tapTimer->setSingleShot(true);
    m_tapTimer->setInterval(QApplication::doubleClickInterval());
    connect(m_tapTimer, &QTimer::timeout, this, [this] {
        if (onTap) onTap();
    });
}

// A null image counts as broken. The transform is kept, so a zoom made during loading applies to
// the picture once it arrives.
void ZoomableImage::setImage(QImage image) {
    m_image = std::move(image);
    m_state = m_image.isNull() ? State::broken : State::shown;
    m_spinner->hide();
    update();
}

void ZoomableImage::showBroken() {
    m_image = QImage();
    m_state = State::broken;
    m_spinner->hide();
    update();
}

void ZoomableImage::setTapDelay(std::chrono::milliseconds delay) {
    m_tapTimer->setInterval(int(delay.count()));
}

bool ZoomableImage::isZoomed(const QTransform &transform) {
    return largestScale(transform) > kZoomedAbove;
}

QSize ZoomableImage::pixelSize() const {
    return (QSizeF(size()) * devicePixelRatioF()).toSize();
}

QRectF ZoomableImage::fittedRect() const {
    if (m_image.isNull()) return {};
    // A picture decoded to fit the page then covers the screen's pixels one
    // to one: scaled, or shifted by half a pixel, its fine detail would blur.
    const qreal ratio = devicePixelRatioF();
    const QSize page = pixelSize();
    const QSize fitted = m_image.size().scaled(page, Qt::KeepAspectRatio);
    // Integer division drops an odd half pixel: a picture 400 pixels wide on a page of 1001 starts
    // at 300, not 300.5.
    const QPointF origin((page.width() - fitted.width()) / 2, (page.height() - fitted.height()) / 2);
    return QRectF(origin / ratio, QSizeF(fitted) / ratio);
}

void ZoomableImage::setTransform(const QTransform &transform) {
    m_transform = transform;
    update();
}

void ZoomableImage::zoomBy(double factor, QPointF about) {
    const double current = largestScale(m_transform);
    if (current <= 0 || factor <= 0) return;
    // Clamping the resulting scale, not the factor, keeps repeated steps in bounds: at scale 2 a
    // factor of 3 wants 6, gets 4, and the step becomes 2.
    const double wanted = std::clamp(current * factor, kMinScale, kMaxScale);
    const double step = wanted / current;
    // Moves the point to the origin, scales there and moves it back, so it stays put. This goes on
    // the right of the current transform because the point is in page coordinates, where that
    // transform has already been applied.
    const QTransform aboutPoint = QTransform::fromTranslate(-about.x(), -about.y()) *
                                  QTransform::fromScale(step, step) *
                                  QTransform::fromTranslate(about.x(), about.y());
    setTransform(m_transform * aboutPoint);
}

void ZoomableImage::endInteraction() {
    if (onZoomChanged) onZoomChanged(isZoomed(m_transform));
}

// Tests for identity, not isZoomed, so a page shrunk to 0.8 is restored instead of enlarged.
// Without a point, the zoom holds the top left corner.
void ZoomableImage::handleDoubleTap(std::optional<QPointF> at) {
    if (m_transform.isIdentity()) {
        // Grows 2.5 times with the point under the pointer staying put:
        // p -> 2.5 p - 1.5 at.
        const QPointF point = at.value_or(QPointF());
        // The -1.5 is 1 - kDoubleTapScale, so the two must change together: x = 100 maps to 250 -
        // 150 = 100.
        setTransform(QTransform(kDoubleTapScale, 0, 0, kDoubleTapScale, -1.5 * point.x(), -1.5 * point.y()));
        if (onZoomChanged) onZoomChanged(true);
        return;
    }
    setTransform(QTransform());
    if (onZoomChanged) onZoomChanged(false);
}

bool ZoomableImage::event(QEvent *event) {
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        switch (gesture->gestureType()) {
        case Qt::ZoomNativeGesture:
            // The gesture's value is a change relative to the current scale: 0.1 enlarges by 1.1,
            // and -1 or less gives a factor that zoomBy ignores.
            zoomBy(1.0 + gesture->value(), gesture->position());
            return true;
        case Qt::EndNativeGesture:
            endInteraction();
            return true;
        case Qt::BeginNativeGesture:
            return true;
        default:
            break;
        }
    }
    return QWidget::event(event);
}

void ZoomableImage::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    if (m_state == State::broken) {
        MaterialIcons::paint(painter, QRectF(rect()), "broken_image", kBrokenIconSize, QColor::fromRgba(kMidGrey));
        return;
    }
    if (m_image.isNull()) return;
    const QRectF fitted = fittedRect();
    // Smoothing is left out only when picture pixels and screen pixels match in number and nothing
    // is zoomed or moved.
    const bool oneToOne =
        m_transform.isIdentity() && (fitted.size() * devicePixelRatioF()).toSize() == m_image.size();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !oneToOne);
    painter.setTransform(m_transform);
    painter.drawImage(fitted, m_image);
}

void ZoomableImage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}

void ZoomableImage::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressAt = event->position();
    m_lastDragAt = event->position();
    m_dragging = false;
    m_swiping = false;
}

void ZoomableImage::mouseMoveEvent(QMouseEvent *event) {
    if (!m_pressAt) return;
    const QPointF at = event->position();
    // Below the threshold m_lastDragAt stays at the press point, so the first pan step makes up
    // the whole distance and the picture does not lag behind the pointer.
    if (!m_dragging && (at - *m_pressAt).manhattanLength() < QApplication::startDragDistance()) return;
    m_dragging = true;
    if (isZoomed(m_transform)) {
        const QPointF moved = at - m_lastDragAt;
        setTransform(m_transform * QTransform::fromTranslate(moved.x(), moved.y()));
    } else if (onSwipe) {
        m_swiping = true;
        onSwipe(at.x() - m_pressAt->x(), false);
    }
    m_lastDragAt = at;
}

void ZoomableImage::mouseReleaseEvent(QMouseEvent *event) {
    // The second release of a double click comes after its zoom was handled; swallowing it here
    // keeps it from the base class and clears the flag for the next click.
    if (event->button() == Qt::LeftButton && m_secondClick) {
        m_secondClick = false;
        return;
    }
    if (!m_pressAt || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const QPointF pressAt = *m_pressAt;
    m_pressAt.reset();
    if (m_swiping && onSwipe) onSwipe(event->position().x() - pressAt.x(), true);
    const bool wasDrag = m_dragging;
    m_dragging = false;
    m_swiping = false;
    // A drag is no tap, even when the page was not zoomed and no onSwipe was set to receive it.
    if (wasDrag) return;
    if (!m_doubleClickZooms) {
        if (onTap) onTap();
        return;
    }
    m_tapTimer->start();
}

void ZoomableImage::mouseDoubleClickEvent(QMouseEvent *event) {
    // With zooming off, the base class passes the event to mousePressEvent, so the second click of
    // a fast pair is followed as a press and gives its own tap.
    if (!m_doubleClickZooms || event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    m_tapTimer->stop();
    m_secondClick = true;
    m_pressAt.reset();
    handleDoubleTap(event->position());
}

void ZoomableImage::wheelEvent(QWheelEvent *event) {
    const int units = event->angleDelta().y();
    if (units == 0) return QWidget::wheelEvent(event);
    zoomBy(std::pow(2.0, units / kWheelUnitsPerDoubling), event->position());
    // A wheel has no closing event as a pinch has, so the zoom state is reported after each step.
    endInteraction();
    event->accept();
}

} // namespace velorin
