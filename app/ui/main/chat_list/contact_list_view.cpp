/*
 * Places, paints and hit-tests rows by arithmetic on heights cached at the last layout, storing no
 * geometry for each row. Row changes in the model schedule a layout, which asks for the heights
 * anew and sums their differences from the plain one; tops, content height and the scroll range
 * follow from those sums. Painting and index queries run a pending layout first, so they don't mix
 * new rows with old heights. A left press is held in one field that the timer, a move too far or
 * the release clears, so it ends in at most one of a tap and a long press.
 */
#include "ui/main/chat_list/contact_list_view.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace velorin {

ContactListView::ContactListView(QWidget *parent) : QAbstractItemView(parent) {
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, moves arrive only while a button is held, and hovering would go unnoticed.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QAbstractItemView { background: transparent; }"));
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(kLongPress);
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        const int row = m_pressedRow;
        // Cleared before the signal, so the release that follows a long press finds no pressed row
        // and emits no tap.
        m_pressedRow = -1;
        if (row >= 0) Q_EMIT longPressed(row);
    });
}

void ContactListView::setRowHeights(std::function<RowHeights()> heights) {
    m_heightsOf = std::move(heights);
    scheduleDelayedItemsLayout();
}

void ContactListView::setModel(QAbstractItemModel *model) {
    if (this->model()) disconnect(this->model(), nullptr, this, nullptr);
    QAbstractItemView::setModel(model);
    if (!model) return;
    // Delayed, so a model update made of many row steps leads to one layout rather than one for
    // each step.
    const auto relayout = [this] { scheduleDelayedItemsLayout(); };
    connect(model, &QAbstractItemModel::rowsInserted, this, relayout);
    connect(model, &QAbstractItemModel::rowsRemoved, this, relayout);
    connect(model, &QAbstractItemModel::rowsMoved, this, relayout);
    connect(model, &QAbstractItemModel::modelReset, this, relayout);
    connect(model, &QAbstractItemModel::layoutChanged, this, relayout);
}

void ContactListView::doItemsLayout() {
    // Without a height source the plain height is 0: no row is then painted or hit.
    m_heights = m_heightsOf ? m_heightsOf() : RowHeights{};
    m_extraAbove.resize(m_heights.others.size());
    int extra = 0;
    // Running sums, which need `others` in ascending row order. With a plain height of 70 and
    // others (2, 35) and (5, 140), `m_extraAbove` becomes 0 and -35.
    for (qsizetype i = 0; i < m_heights.others.size(); ++i) {
        m_extraAbove[i] = extra;
        extra += m_heights.others.at(i).second - m_heights.plain;
    }
    // Comes last because the base layout calls `updateGeometries`, which reads the new heights and
    // sums for the scroll range.
    QAbstractItemView::doItemsLayout();
}

int ContactListView::rowCount() const {
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int ContactListView::topOf(int row) const {
    const auto &others = m_heights.others;
    const auto after = std::partition_point(others.cbegin(), others.cend(),
                                            [row](const std::pair<int, int> &other) { return other.first < row; });
    const qsizetype index = after - others.cbegin();
    int extra = 0;
    // The nearest such row above brings its own difference and the sum before it. With plain 70
    // and others (2, 35) and (5, 140), row 6 starts at 6 * 70 + (-35 + 140 - 70) = 455.
    if (index > 0) extra = m_extraAbove.at(index - 1) + others.at(index - 1).second - m_heights.plain;
    return row * m_heights.plain + extra;
}

int ContactListView::heightOf(int row) const {
    const auto &others = m_heights.others;
    const auto found = std::partition_point(others.cbegin(), others.cend(),
                                            [row](const std::pair<int, int> &other) { return other.first < row; });
    return found != others.cend() && found->first == row ? found->second : m_heights.plain;
}

// Walks the rows of other heights until one starts below `y`, then divides the rest. With plain 70
// and only row 2 at 35, y = 180 lies past that row's end at 175, so extra is -35 and (180 + 35) /
// 70 gives row 3. A row shrunk to 0 is never hit; above the first row or past the last the result
// is -1.
int ContactListView::rowAtY(int y) const {
    const int count = rowCount();
    if (y < 0 || count == 0) return -1;
    int extra = 0;
    for (const auto &[row, height] : m_heights.others) {
        const int top = row * m_heights.plain + extra;
        if (y < top) break;
        if (y < top + height) return row;
        extra += height - m_heights.plain;
    }
    if (m_heights.plain <= 0) return -1;
    // Past the last row of another height above `y` every row is plain.
    const int row = (y - extra) / m_heights.plain;
    return row < count ? row : -1;
}

int ContactListView::contentHeight() const {
    // The top of the row one past the last is the height of all rows together.
    return rowCount() > 0 ? topOf(rowCount()) : 0;
}

QRect ContactListView::visualRect(const QModelIndex &index) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    // Qt declares this query const, yet a pending layout has to refresh the cached heights before
    // they are read.
    const_cast<ContactListView *>(this)->executeDelayedItemsLayout();
    return {0, topOf(index.row()) - verticalOffset(), viewport()->width(), heightOf(index.row())};
}

void ContactListView::scrollTo(const QModelIndex &index, ScrollHint hint) {
    if (!index.isValid()) return;
    executeDelayedItemsLayout();
    const int top = topOf(index.row());
    const int bottom = top + heightOf(index.row());
    const int shown = viewport()->height();
    int offset = verticalOffset();
    // A row already in full view leaves the offset alone. With 400 pixels shown from offset 100, a
    // row from 560 to 630 ends below 500, so the offset becomes 230. The scroll bar clamps results
    // outside its range.
    if (hint == PositionAtTop || (hint == EnsureVisible && top < offset)) offset = top;
    else if (hint == PositionAtBottom || (hint == EnsureVisible && bottom > offset + shown)) offset = bottom - shown;
    else if (hint == PositionAtCenter) offset = (top + bottom - shown) / 2;
    verticalScrollBar()->setValue(offset);
}

QModelIndex ContactListView::indexAt(const QPoint &point) const {
    const_cast<ContactListView *>(this)->executeDelayedItemsLayout();
    const int row = rowAtY(point.y() + verticalOffset());
    return row < 0 ? QModelIndex() : model()->index(row, 0, rootIndex());
}

QModelIndex ContactListView::moveCursor(CursorAction, Qt::KeyboardModifiers) {
    return {};
}

int ContactListView::horizontalOffset() const {
    return 0;
}

int ContactListView::verticalOffset() const {
    return verticalScrollBar()->value();
}

bool ContactListView::isIndexHidden(const QModelIndex &) const {
    return false;
}

void ContactListView::setSelection(const QRect &, QItemSelectionModel::SelectionFlags) {}

QRegion ContactListView::visualRegionForSelection(const QItemSelection &) const {
    return {};
}

void ContactListView::paintEvent(QPaintEvent *event) {
    executeDelayedItemsLayout();
    if (!model() || !itemDelegate()) return;
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const int offset = verticalOffset();
    const QRect area = event->rect();
    const int count = rowCount();
    // Nothing is painted when the area starts below the last row, as no row can follow there.
    const int first = rowAtY(qMax(0, area.top() + offset));
    if (first < 0) return;
    for (int row = first; row < count; ++row) {
        const int top = topOf(row) - offset;
        if (top > area.bottom()) break;
        const int height = heightOf(row);
        if (height <= 0) continue;
        option.rect = QRect(0, top, viewport()->width(), height);
        itemDelegate()->paint(&painter, option, model()->index(row, 0, rootIndex()));
    }
}

void ContactListView::mousePressEvent(QMouseEvent *event) {
    const int row = indexAt(event->position().toPoint()).row();
    // Any new press, even one beside the rows or with another button, ends the one being held.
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
    // Copied first, since `cancelPress` resets it to -1.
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
    QAbstractItemView::leaveEvent(event);
}

void ContactListView::updateGeometries() {
    const int shown = viewport()->height();
    verticalScrollBar()->setSingleStep(qMax(1, m_heights.plain / 3));
    verticalScrollBar()->setPageStep(shown);
    // Content of 455 in a viewport of 400 scrolls from 0 to 55; shorter content gets an empty
    // range.
    verticalScrollBar()->setRange(0, qMax(0, contentHeight() - shown));
    QAbstractItemView::updateGeometries();
    Q_EMIT rowsPlaced();
}

void ContactListView::scrollContentsBy(int dx, int dy) {
    QAbstractItemView::scrollContentsBy(dx, dy);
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
