/*
 * Shows one of three states, queue progress, placeholder or image, and turns mouse and wheel input
 * on the image into zooming, panning and menu requests. The show functions set the state and end
 * in showState(), which repaints the content layer; that layer calls back into paintContent(),
 * which picks what to draw from m_loading and m_image. Input moves the picture through m_zoom
 * alone, where the identity transform stands for the whole image fitted into the area.
 */
#include "ui/ai/ai_result_view.h"

#include "l10n/ai_texts.h"
#include "ui/components/busy_spinner.h"
#include "ui/components/flying_network.h"
#include "ui/theme/theme_constants.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <functional>
#include <cmath>

namespace velorin {

namespace {

constexpr int kNetworkNodes = 50;
constexpr int kRadius = 16;
constexpr int kSpinnerDiameter = 40;
constexpr int kTextPx = 14;
constexpr int kNoteTextPx = 12;
// The top byte is alpha: 0x99 of 0xff is black at 60%, which fromRgba() keeps and fromRgb() would
// drop.
constexpr QRgb kAreaFill = 0x99000000;
constexpr int kLongPressMs = 500;
// A press that moves further is a drag, not a tap.
constexpr qreal kTapSlop = 8;
constexpr qreal kZoomEpsilon = 1.01;

// One entry gives the scale because m_zoom is only ever a uniform scale plus a shift, without
// rotation or shear.
qreal scaleOf(const QTransform &zoom) {
    return zoom.m11();
}

// The image and the texts go over the moving network, which is a child
// widget and would otherwise be painted over whatever the area paints.
class ContentLayer : public QWidget {
public:
    ContentLayer(std::function<void(QPainter &)> paint, QWidget *parent) : QWidget(parent), m_paint(std::move(paint)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        m_paint(painter);
    }

private:
    std::function<void(QPainter &)> m_paint;
};

} // namespace

AiResultView::AiResultView(NetworkTheme theme, AppLocalizations strings, QWidget *parent)
    : QWidget(parent), m_strings(strings), m_network(new FlyingNetwork(theme, kNetworkNodes, this)),
      m_spinner(new BusySpinner(kSpinnerDiameter, Qt::white, this)) {
    setObjectName(QStringLiteral("aiResultView"));
    setFixedHeight(kHeight);
    m_network->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_network->lower();
    // The lambda may hold a bare this, since the layer is a child and is destroyed with the view.
    m_content = new ContentLayer([this](QPainter &painter) { paintContent(painter); }, this);
    // New children are stacked on top, so the layer just created would otherwise cover the older
    // spinner.
    m_spinner->raise();
    m_spinner->hide();
    m_clickTimer.setSingleShot(true);
    m_clickTimer.setInterval(QApplication::doubleClickInterval());
    connect(&m_clickTimer, &QTimer::timeout, this, [this] {
        // The image may have given way to a loading state while the timer ran, so it is checked
        // again here.
        if (hasImage()) Q_EMIT menuRequested();
    });
    m_longPressTimer.setSingleShot(true);
    m_longPressTimer.setInterval(kLongPressMs);
    connect(&m_longPressTimer, &QTimer::timeout, this, [this] {
        // Keeps the release that follows from starting the click timer, or one press would ask for
        // the menu twice.
        m_longPressed = true;
        if (hasImage()) Q_EMIT menuRequested();
    });
}

// A former image stays in m_image, but hasImage() is false while loading, so it is neither drawn
// nor open to the mouse.
void AiResultView::showLoading(std::optional<int> position, std::optional<int> total) {
    m_loading = true;
    m_position = position;
    m_total = total;
    showState();
}

void AiResultView::showPlaceholder() {
    m_loading = false;
    m_image = QImage();
    showState();
}

void AiResultView::showImage(QImage image) {
    m_loading = false;
    m_image = std::move(image);
    // A new image starts fitted, whatever zoom was left by the one before.
    m_zoom = QTransform();
    showState();
}

void AiResultView::setNetworkTheme(NetworkTheme theme) {
    m_network->setTheme(theme);
}

void AiResultView::showState() {
    m_spinner->setVisible(m_loading);
    setCursor(hasImage() ? Qt::OpenHandCursor : Qt::ArrowCursor);
    m_content->update();
}

QStringList AiResultView::texts() const {
    if (m_loading) {
        QString progress = ai_texts::kRequestQueued.in(m_strings);
        // Position 3 of 7 adds " (3/7)"; without a position nothing is added, and a missing total
        // counts as 0.
        if (m_position) progress += QStringLiteral(" (%1/%2)").arg(*m_position).arg(m_total.value_or(0));
        return {progress, ai_texts::kOneAtATime.in(m_strings)};
    }
    if (hasImage()) return {};
    return {ai_texts::kResultPlaceholder.in(m_strings)};
}

void AiResultView::resetZoom() {
    setZoom(QTransform());
}

void AiResultView::onDoubleTap() {
    if (scaleOf(m_zoom) > kZoomEpsilon) setZoom(QTransform());
    else setZoom(QTransform::fromScale(kDoubleTapScale, kDoubleTapScale));
}

void AiResultView::setZoom(QTransform zoom) {
    m_zoom = zoom;
    m_content->update();
}

QRectF AiResultView::imageRect() const {
    if (m_image.isNull()) return {};
    // A 960×544 image in an area 600 wide and 450 high is scaled by 0.625 to 600×340 and then
    // starts at y = 55.
    const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void AiResultView::resizeEvent(QResizeEvent *) {
    // No layout manages these children, so they must follow the area's size here.
    m_network->setGeometry(rect());
    m_content->setGeometry(rect());
    m_spinner->move((width() - kSpinnerDiameter) / 2, height() / 2 - kSpinnerDiameter - 12);
}

QPainterPath AiResultView::shape() const {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    return shape;
}

void AiResultView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(shape(), QColor::fromRgba(kAreaFill));
}

void AiResultView::paintContent(QPainter &p) const {
    p.setRenderHint(QPainter::Antialiasing);
    // Set before the zoom, so the rounded clip stays fixed to the area while the image moves under
    // it.
    p.setClipPath(shape());
    if (hasImage()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setTransform(m_zoom);
        p.drawImage(imageRect(), m_image);
        return;
    }
    QFont font = p.font();
    font.setPixelSize(kTextPx);
    p.setFont(font);
    p.setPen(QColor::fromRgba(kMutedText));
    const QStringList lines = texts();
    if (!m_loading) {
        p.drawText(rect(), Qt::AlignCenter, lines.value(0));
        return;
    }
    // At a height of 450 the text starts at 229, 16 px below the spinner, which resizeEvent() puts
    // at 173 to 213.
    const int top = height() / 2 + 4;
    p.setPen(Qt::white);
    p.drawText(QRect(16, top, width() - 32, 22), Qt::AlignCenter, lines.value(0));
    font.setPixelSize(kNoteTextPx);
    p.setFont(font);
    p.setPen(QColor::fromRgba(kNoteText));
    p.drawText(QRect(16, top + 26, width() - 32, 40), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, lines.value(1));
}

void AiResultView::mousePressEvent(QMouseEvent *event) {
    if (!hasImage()) return QWidget::mousePressEvent(event);
    m_pressAt = event->position();
    m_lastDrag = event->position();
    m_dragged = false;
    m_longPressed = false;
    if (event->button() == Qt::LeftButton) m_longPressTimer.start();
}

void AiResultView::mouseMoveEvent(QMouseEvent *event) {
    if (!hasImage() || !(event->buttons() & Qt::LeftButton)) return;
    // The distance is across plus down, so 5 and 3 make 8 and start a drag. Until then m_lastDrag
    // stays at the press point, and the first pan step therefore covers the whole way moved.
    if (!m_dragged && (event->position() - m_pressAt).manhattanLength() < kTapSlop) return;
    m_dragged = true;
    m_longPressTimer.stop();
    const QPointF by = event->position() - m_lastDrag;
    m_lastDrag = event->position();
    // At 1× there is nothing to pan, but the press already counts as a drag, so its release is no
    // click.
    if (scaleOf(m_zoom) <= 1.0) return;
    // Panned within the zoomed image: its edges never come inside the area.
    const qreal scale = scaleOf(m_zoom);
    // At scale 2.5 and a width of 400, dx stays between -600 and 0: at -600 the zoomed area's
    // right edge, 2.5 × 400 - 600, lies exactly at 400.
    const qreal dx = std::clamp(m_zoom.dx() + by.x(), width() * (1 - scale), 0.0);
    const qreal dy = std::clamp(m_zoom.dy() + by.y(), height() * (1 - scale), 0.0);
    setZoom(QTransform(scale, 0, 0, scale, dx, dy));
}

void AiResultView::mouseReleaseEvent(QMouseEvent *event) {
    m_longPressTimer.stop();
    if (!hasImage() || m_dragged || m_longPressed) return QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::RightButton) {
        Q_EMIT menuRequested();
        return;
    }
    if (event->button() == Qt::LeftButton) m_clickTimer.start();
}

void AiResultView::mouseDoubleClickEvent(QMouseEvent *event) {
    m_clickTimer.stop();
    m_longPressTimer.stop();
    if (hasImage() && event->button() == Qt::LeftButton) onDoubleTap();
}

void AiResultView::wheelEvent(QWheelEvent *event) {
    // Without an image the base class ignores the event, so it passes on to the parent widget.
    if (!hasImage()) return QWidget::wheelEvent(event);
    const qreal current = scaleOf(m_zoom);
    // One wheel step of 120 multiplies the scale by 1.0015^120, about 1.2.
    const qreal wanted = std::clamp(current * std::pow(1.0015, event->angleDelta().y()), 1.0, kMaxScale);
    // The point under the pointer stays where it is.
    const QPointF at = event->position();
    const qreal factor = wanted / current;
    // A point p is drawn at p × scale + shift. With the pointer at 100, a shift of 0 and a scale
    // going from 1 to 2, the new shift is 100 - 100 × 2 = -100, which draws the same point at 100
    // again. Near the edges the clamp wins over this.
    const qreal dx = std::clamp(at.x() - (at.x() - m_zoom.dx()) * factor, width() * (1 - wanted), 0.0);
    const qreal dy = std::clamp(at.y() - (at.y() - m_zoom.dy()) * factor, height() * (1 - wanted), 0.0);
    setZoom(QTransform(wanted, 0, 0, wanted, dx, dy));
    event->accept();
}

} // namespace velorin
