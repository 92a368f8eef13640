#pragma once

#include <QAbstractItemView>
#include <QList>
#include <QPoint>
#include <QTimer>

#include <chrono>
#include <functional>

namespace velorin {

// The scrolling view of the chat list, turning pointer input into row
// gestures: a tap (press and release on one row), a long press (held still
// for 500 ms, or a right click, as a desktop user expects), and the row
// under the pointer. Selection, dragging and editing are not used.
//
// Rows are laid out from their heights as the list tells them: one plain
// height and the few rows of another (rows joining or leaving, a row with
// its menu open), so a layout costs the same for any number of rows and a
// frame of an animation never asks every row for its height.
class ContactListView : public QAbstractItemView {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kLongPress{500};

    struct RowHeights {
        int plain = 0;
        // Rows not of the plain height, by row, each once.
        QList<std::pair<int, int>> others;
    };

    explicit ContactListView(QWidget *parent = nullptr);

    // Asked at each layout.
    void setRowHeights(std::function<RowHeights()> heights);

    void setModel(QAbstractItemModel *model) override;
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    void doItemsLayout() override;

Q_SIGNALS:
    void tapped(int row);
    void longPressed(int row);
    // The row under the pointer; -1 when it left the rows.
    void hoveredRowChanged(int row);
    // The rows moved on screen (layout or scrolling): what lies over them follows.
    void rowsPlaced();

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &index) const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int rowCount() const;
    // In the coordinates of the whole list, not of the viewport.
    int topOf(int row) const;
    int heightOf(int row) const;
    int rowAtY(int y) const;
    int contentHeight() const;
    void setHoveredRow(int row);
    void cancelPress();

    std::function<RowHeights()> m_heightsOf;
    RowHeights m_heights;
    // For each of `m_heights.others`, how much the rows above it differ
    // from the plain height together.
    QList<int> m_extraAbove;
    QTimer m_longPress;
    int m_pressedRow = -1;
    QPoint m_pressedAt;
    int m_hoveredRow = -1;
};

} // namespace velorin
