/*
 * A widget that signals its first paint once, whether that paint goes to an image or to the
 * screen.
 */
#include "linux/engine_view.h"

#include <QImage>
#include <QPainter>

namespace velorin::host {

EngineView::EngineView(QWidget *parent) : QWidget(parent) {
    setAutoFillBackground(true);
}

void EngineView::renderFirstFrame() {
    // A QImage with a zero side is null and cannot be painted on.
    QImage frame(size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    render(&frame);
}

void EngineView::paintEvent(QPaintEvent *event) {
    QWidget::paintEvent(event);
    if (m_painted) return;
    m_painted = true;
    Q_EMIT firstFramePainted();
}

} // namespace velorin::host
