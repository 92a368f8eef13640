/*
 * Animates a network of dots and lines in a widget. A timer hands the accumulated running time to
 * the model, which moves the dots, and the cached image is marked stale; the next paint renders it
 * once and later paints copy it. Whether the timer runs is decided in updateRunning() alone, which
 * the show, hide, suspend and window events all call.
 */
#include "ui/components/flying_network.h"

#include "ui/components/soft_line.h"

#include <QEvent>
#include <QPainter>

namespace velorin {

const QImage &FlyingNetworkCanvas::render(const FlyingNetworkModel &model, QSize size, qreal pixelRatio,
                                          const QColor &color) {
    const QSize pixels = (QSizeF(size) * pixelRatio).toSize();
    // Allocates again only when the pixel size changes: 400 x 300 logical px at a ratio of 1.5
    // need 600 x 450.
    if (m_buffer.size() != pixels) m_buffer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_buffer.setDevicePixelRatio(pixelRatio);
    m_buffer.fill(Qt::transparent);
    // Line ends are scaled to device pixels by hand here; the painter below takes logical
    // positions, because it applies the image's ratio itself.
    for (const NetworkLine &line : model.lines(size))
        drawSoftLine(m_buffer, model.positionOf(line.from, size) * pixelRatio,
                     model.positionOf(line.to, size) * pixelRatio, color, line.opacity);
    QPainter painter(&m_buffer);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor shade = color;
    const auto &nodes = model.nodes();
    for (int i = 0; i < nodes.size(); ++i) {
        shade.setAlphaF(float(nodes[i].opacityAt(model.elapsedMs())));
        painter.setBrush(shade);
        painter.drawEllipse(model.positionOf(i, size), FlyingNetworkModel::kDotRadius,
                            FlyingNetworkModel::kDotRadius);
    }
    return m_buffer;
}

FlyingNetwork::FlyingNetwork(NetworkTheme theme, int nodeCount, QWidget *parent)
    : QWidget(parent), m_theme(theme), m_model(nodeCount) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_frames.setInterval(kFrameInterval);
    m_frames.setTimerType(Qt::PreciseTimer);
    connect(&m_frames, &QTimer::timeout, this, [this] { frame(runningTime()); });
}

FlyingNetwork::~FlyingNetwork() {
    if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
}

void FlyingNetwork::setTheme(NetworkTheme theme) {
    m_theme = theme;
    m_drawn = false;
    update();
}

void FlyingNetwork::setNodeCount(int nodeCount) {
    m_model.setNodeCount(nodeCount);
    m_drawn = false;
    update();
}

void FlyingNetwork::setSuspended(bool suspended) {
    m_suspended = suspended;
    updateRunning();
}

void FlyingNetwork::frame(std::chrono::microseconds elapsed) {
    m_model.tick(elapsed);
    m_drawn = false;
    if (m_theme != NetworkTheme::none) update();
}

std::chrono::microseconds FlyingNetwork::runningTime() const {
    // A stopped clock is invalid and counts as zero, which leaves just the time banked in
    // m_before.
    const auto now = m_sinceStart.isValid() ? std::chrono::nanoseconds(m_sinceStart.nsecsElapsed())
                                            : std::chrono::nanoseconds(0);
    return m_before + std::chrono::duration_cast<std::chrono::microseconds>(now);
}

void FlyingNetwork::updateRunning() {
    QWidget *top = window();
    // The widget may have moved to another window since the last call, so the filter moves along
    // with it.
    if (top != m_watchedWindow) {
        if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = top;
        if (top != this) top->installEventFilter(this);
    }
    const bool wanted = !m_suspended && isVisible() && top->isVisible() && !top->isMinimized();
    // Going on in an unchanged state would restart m_sinceStart and lose the time not yet banked
    // in m_before.
    if (wanted == m_frames.isActive()) return;
    if (wanted) {
        m_sinceStart.start();
        m_frames.start();
    } else {
        // The running time stands still while no frames come.
        m_before = runningTime();
        // Comes after runningTime() has read the clock, so the span now in m_before is neither
        // lost nor counted twice.
        m_sinceStart.invalidate();
        m_frames.stop();
    }
}

void FlyingNetwork::paintEvent(QPaintEvent *) {
    if (m_theme == NetworkTheme::none) return;
    const qreal ratio = devicePixelRatioF();
    const QImage &drawn = m_canvas.frame();
    // The size is rounded the same way as in render(); another rounding could make the two differ
    // and redraw the network on each paint.
    if (!m_drawn || drawn.size() != (QSizeF(size()) * ratio).toSize() || drawn.devicePixelRatio() != ratio) {
        m_canvas.render(m_model, size(), ratio, m_theme.color());
        m_drawn = true;
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), m_canvas.frame());
}

void FlyingNetwork::showEvent(QShowEvent *) {
    updateRunning();
}

void FlyingNetwork::hideEvent(QHideEvent *) {
    updateRunning();
}

bool FlyingNetwork::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_watchedWindow) {
        // Minimising the window arrives as a state change and need not hide this widget, so its
        // own show and hide events are not enough.
        switch (event->type()) {
        case QEvent::WindowStateChange:
        case QEvent::Show:
        case QEvent::Hide:
            updateRunning();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace velorin
