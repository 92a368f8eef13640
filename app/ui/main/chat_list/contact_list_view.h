#pragma once

#include <QListView>
#include <QPoint>
#include <QTimer>

#include <chrono>

namespace velorin {

// The scrolling view of the chat list, turning pointer input into row
// gestures: a tap (press and release on one row), a long press (held still
// for 500 ms, or a right click, as a desktop user expects), and the row
// under the pointer. Selection, dragging and editing are not used.
class ContactListView : public QListView {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kLongPress{500};

    explicit ContactListView(QWidget *parent = nullptr);

Q_SIGNALS:
    void tapped(int row);
    void longPressed(int row);
    // The row under the pointer; -1 when it left the rows.
    void hoveredRowChanged(int row);
    // The rows moved on screen (layout or scrolling): what lies over them follows.
    void rowsPlaced();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void setHoveredRow(int row);
    void cancelPress();

    QTimer m_longPress;
    int m_pressedRow = -1;
    QPoint m_pressedAt;
    int m_hoveredRow = -1;
};

} // namespace velorin
