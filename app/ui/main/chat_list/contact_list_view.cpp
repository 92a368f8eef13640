#include "ui/main/chat_list/contact_list_view.h"

#include <QApplication>
#include <QMouseEvent>

namespace velorin {

ContactListView::ContactListView(QWidget *parent) : QListView(parent) {
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(kLongPress);
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        const int row = m_pressedRow;
        m_pressedRow = -1;
        if (row >= 0) Q_EMIT longPressed(row);
    });
}

void ContactListView::mousePressEvent(QMouseEvent *event) {
    const int row = indexAt(event->position().toPoint()).row();
    cancelPress();
    if (row < 0) return;
    if (event->button() == Qt::RightButton) {
        Q_EMIT longPressed(row);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    m_pressedRow = row;
    m_pressedAt = event->position().toPoint();
    m_longPress.start();
}

void ContactListView::mouseMoveEvent(QMouseEvent *event) {
    const QPoint at = event->position().toPoint();
    setHoveredRow(indexAt(at).row());
    if (m_pressedRow >= 0 && (at - m_pressedAt).manhattanLength() > QApplication::startDragDistance()) cancelPress();
}

void ContactListView::mouseReleaseEvent(QMouseEvent *event) {
    const int row = m_pressedRow;
    cancelPress();
    if (row >= 0 && event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).row() == row)
        Q_EMIT tapped(row);
}

void ContactListView::mouseDoubleClickEvent(QMouseEvent *event) {
    // The second press of a double click is a press like any other.
    mousePressEvent(event);
}

void ContactListView::leaveEvent(QEvent *event) {
    setHoveredRow(-1);
    QListView::leaveEvent(event);
}

void ContactListView::updateGeometries() {
    QListView::updateGeometries();
    Q_EMIT rowsPlaced();
}

void ContactListView::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    Q_EMIT rowsPlaced();
}

void ContactListView::setHoveredRow(int row) {
    if (row == m_hoveredRow) return;
    m_hoveredRow = row;
    Q_EMIT hoveredRowChanged(row);
}

void ContactListView::cancelPress() {
    m_longPress.stop();
    m_pressedRow = -1;
}

} // namespace velorin
