/*
 * Turns mouse, wheel and native gesture input into changes of an ImageEditState it is given by
 * pointer, and paints that state through an EditCanvasScene. A press decides what the pointer does
 * until its release: it sets m_pressAt and either picks up a text or starts the selected tool.
 * Moves are measured from the press point, not from the previous move. Visible changes end in
 * edited(), which schedules a repaint and then tells the owner.
 */
#include "ui/chat/editor/image_edit_canvas.h"

#include <QApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

namespace velorin {

namespace {

constexpr double kPi = 3.14159265;
// One notch of a wheel (120 units) scales by 2^(1/4).
constexpr double kWheelUnitsPerDoubling = 480;

} // namespace

ImageEditCanvas::ImageEditCanvas(ImageEditState *state, QWidget *parent)
    : QWidget(parent), m_state(state), m_longPress(new QTimer(this)) {
    setObjectName(QStringLiteral("imageEditCanvas"));
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(int(kLongPress.count()));
    // Acts only while a text is held still. Clearing m_pressAt too makes the rest of this press
    // count for nothing: later moves and the release find no press to follow.
    connect(m_longPress, &QTimer::timeout, this, [this] {
        if (!m_movingText || m_moved) return;
        m_state->annotations.removeAt(*m_movingText);
        m_movingText.reset();
        m_pressAt.reset();
        edited();
    });
}

void ImageEditCanvas::setPicture(QImage picture) {
    m_picture = std::move(picture);
    update();
}

void ImageEditCanvas::setLongPressDelay(std::chrono::milliseconds delay) {
    m_longPress->setInterval(int(delay.count()));
}

// A snapshot: the state is copied in, so edits made afterwards do not reach a scene already handed
// to an export.
EditCanvasScene ImageEditCanvas::scene() const {
    EditCanvasScene scene;
    scene.picture = m_picture;
    scene.state = *m_state;
    scene.size = size();
    scene.cropViewport = m_state->showsCropViewport();
    return scene;
}

bool ImageEditCanvas::canMoveTexts() const {
    return m_editing && !m_state->showsCropViewport();
}

std::optional<qsizetype> ImageEditCanvas::annotationAt(QPointF at) const {
    // The newest text lies on top.
    for (qsizetype i = m_state->annotations.size() - 1; i >= 0; --i)
        if (EditCanvasScene::annotationRect(m_state->annotations[i]).contains(at)) return i;
    return std::nullopt;
}

void ImageEditCanvas::edited() {
    update();
    if (onEdited) onEdited();
}

bool ImageEditCanvas::event(QEvent *event) {
    if (event->type() != QEvent::NativeGesture || !m_editing || m_state->tool != EditTool::crop)
        return QWidget::event(event);
    auto *gesture = static_cast<QNativeGestureEvent *>(event);
    switch (gesture->gestureType()) {
    case Qt::BeginNativeGesture:
        m_state->beginCropGesture();
        m_pinchFactor = 1;
        m_twistDegrees = 0;
        return true;
    case Qt::ZoomNativeGesture:
        // Events carry the change since the one before, while updateCropGesture() is given the
        // total since the gesture began: two steps of 0.1 make 1.1 × 1.1 = 1.21.
        m_pinchFactor *= 1 + gesture->value();
        break;
    case Qt::RotateNativeGesture:
        m_twistDegrees += gesture->value();
        break;
    case Qt::EndNativeGesture:
        return true;
    default:
        return QWidget::event(event);
    }
    // A pinch brings no drag of its own, so the shift the state already has is passed back in. The
    // twist goes from degrees to radians, 90 becoming about 1.57.
    m_state->updateCropGesture(m_pinchFactor, m_state->offset - m_state->startOffset, m_twistDegrees * kPi / 180);
    edited();
    return true;
}

void ImageEditCanvas::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    scene().paint(painter);
}

void ImageEditCanvas::mousePressEvent(QMouseEvent *event) {
    if (!m_editing || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const QPointF at = event->position();
    m_pressAt = at;
    m_moved = false;
    m_movingText.reset();
    if (canMoveTexts()) {
        // A text under the pointer wins over the selected tool: returning here keeps the draw tool
        // from starting a stroke on it.
        if (const auto hit = annotationAt(at)) {
            m_movingText = hit;
            m_textStart = m_state->annotations[*hit].position;
            m_longPress->start();
            return;
        }
    }
    switch (m_state->tool) {
    case EditTool::draw:
        m_state->beginStroke(at);
        edited();
        break;
    case EditTool::crop:
        m_state->beginCropGesture();
        break;
    case EditTool::text:
    case EditTool::filter:
        break;
    }
}

void ImageEditCanvas::mouseMoveEvent(QMouseEvent *event) {
    if (!m_pressAt) return;
    const QPointF at = event->position();
    const QPointF moved = at - *m_pressAt;
    // Small jitter does not count as a drag yet, so a click with the text tool stays a click.
    // Drawing skips the wait, which would swallow short strokes.
    if (!m_moved && moved.manhattanLength() < QApplication::startDragDistance() && m_state->tool != EditTool::draw)
        return;
    m_moved = true;
    if (m_movingText) {
        m_longPress->stop();
        m_state->annotations[*m_movingText].position = m_textStart + moved;
        edited();
        return;
    }
    switch (m_state->tool) {
    case EditTool::draw:
        m_state->extendStroke(at);
        edited();
        break;
    case EditTool::crop:
        m_state->updateCropGesture(1, moved, 0);
        edited();
        break;
    case EditTool::text:
    case EditTool::filter:
        break;
    }
}

void ImageEditCanvas::mouseReleaseEvent(QMouseEvent *event) {
    if (!m_pressAt || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const QPointF at = event->position();
    m_pressAt.reset();
    m_longPress->stop();
    // Letting go of a text ends its drag and nothing more; with the text tool selected it does not
    // also ask for a new text.
    if (m_movingText) {
        m_movingText.reset();
        return;
    }
    switch (m_state->tool) {
    case EditTool::draw:
        m_state->endStroke();
        edited();
        break;
    case EditTool::text:
        if (!m_moved && onAddText) onAddText(at);
        break;
    case EditTool::crop:
    case EditTool::filter:
        break;
    }
}

// One wheel event is a whole gesture, begun and updated at once, hence the zero shift. 480 units
// ask for a factor of 2 and -480 for 0.5; an event without vertical movement goes to the base
// class.
void ImageEditCanvas::wheelEvent(QWheelEvent *event) {
    const int units = event->angleDelta().y();
    if (!m_editing || m_state->tool != EditTool::crop || units == 0) return QWidget::wheelEvent(event);
    m_state->beginCropGesture();
    m_state->updateCropGesture(std::pow(2.0, units / kWheelUnitsPerDoubling), QPointF(), 0);
    edited();
    event->accept();
}

} // namespace velorin
