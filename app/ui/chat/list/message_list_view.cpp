/*
 * Scrolls, measures, paints and takes pointer input for a list whose coordinate grows upwards from
 * the newest row. Changes mark the layout dirty and ask for a repaint; `layoutNow` then places
 * rows, measures those nearby, clamps the offset and brings the scroll bar, row states, widgets
 * and page requests into line. An anchor held from a change to the next layout turns new row
 * positions back into an offset. Heights and states go by row key, not row number, so they survive
 * inserts and moves. Presses on the viewport and on widgets inside rows meet in `beginPress`,
 * `movePress` and `endPress`.
 */
#include "ui/chat/list/message_list_view.h"

#include "ui/chat/list/message_list_model.h"
#include "ui/chat/list/message_row_delegate.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace velorin {

namespace {

// Rows this far beyond the screen keep their state and are measured ahead.
constexpr double kMarginScreens = 1.0;
// A drag starts once the pointer moved this far.
constexpr int kDragSlop = 4;
// Pages are asked for when the window's end is nearer than this many screens.
constexpr double kPageAheadScreens = 1.5;

} // namespace

MessageListView::MessageListView(QWidget *parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("messageListView"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QAbstractScrollArea { background: transparent; }"));
    verticalScrollBar()->setSingleStep(40);
    // The viewport is filtered for its `ChildAdded` events, which is how the widgets of rows come
    // to be watched.
    viewport()->installEventFilter(this);
    m_longPressTimer.setSingleShot(true);
    m_longPressTimer.setInterval(kLongPress);
    connect(&m_longPressTimer, &QTimer::timeout, this, [this] {
        if (!m_delegate || m_pressedRow < 0 || m_dragging) return;
        const int row = rowOfKey(m_pressedKey);
        if (row < 0) return;
        const QPoint at = m_pressedAt - rectOf(row).topLeft();
        // The copied shared pointer keeps the state alive through the calls below, even if a
        // layout drops the row from `m_states` meanwhile. Key and child are read before
        // `cancelPress` clears them.
        auto state = m_states.value(m_pressedKey);
        const QPointer<QWidget> child = m_pressChild;
        cancelPress();
        if (child) {
            endChildPress(child);
            m_swallowReleaseOf = child;
        }
        m_delegate->longPress(row, state.get(), at);
    });
}

MessageListView::~MessageListView() = default;

// The anchor is taken in the "about to" signals, while the model's rows still match `m_starts`;
// afterwards a row number could name a different message than the start stored for it.
void MessageListView::setModel(MessageListModel *model) {
    m_model = model;
    const auto changed = [this] { rowsChanged(); };
    const auto capture = [this] { captureAnchor(); };
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, capture);
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, capture);
    connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, capture);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, capture);
    connect(model, &QAbstractItemModel::rowsInserted, this, changed);
    connect(model, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(model, &QAbstractItemModel::rowsMoved, this, changed);
    connect(model, &QAbstractItemModel::modelReset, this, changed);
    // The counts of messages outside the window feed `m_windowBase` and `m_extent`, so a window
    // change needs a new layout even when no row changes.
    connect(model, &MessageListModel::windowChanged, this, [this] {
        captureAnchor();
        rowsChanged();
    });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &first, const QModelIndex &last) {
                // The anchor comes before the heights are forgotten, because `captureAnchor` reads
                // them and would otherwise work with estimates that do not match `m_starts`.
                captureAnchor();
                forgetHeights(first.row(), last.row());
                rowsChanged();
            });
    rowsChanged();
}

void MessageListView::setDelegate(MessageRowDelegate *delegate) {
    m_delegate = delegate;
    // The delegate outlives the view and keeps these callbacks, so they hold a guarded pointer and
    // do nothing once the view is gone.
    QPointer self(this);
    delegate->repaintRow = [self](const QString &key) {
        if (!self) return;
        const int row = self->rowOfKey(key);
        // A row the layout has not placed yet (the typing row whose photo
        // arrives first) is painted with the whole viewport its arrival asked for.
        if (row >= 0 && row < self->m_starts.size()) self->viewport()->update(self->rectOf(row));
    };
    delegate->remeasureRow = [self](const QString &key) {
        if (!self) return;
        self->captureAnchor();
        self->m_heights.remove(key);
        self->rowsChanged();
    };
    // The states were made by the former delegate's `makeState`; the next layout builds new ones.
    m_states.clear();
    rowsChanged();
}

// A new inset changes `rowWidth`, so heights measured at the old width no longer match in
// `heightOf` and nothing has to be removed from `m_heights`.
void MessageListView::setHorizontalInset(int inset) {
    if (inset == m_inset) return;
    m_inset = inset;
    captureAnchor();
    rowsChanged();
}

// The starts of the rows do not depend on this inset: it lengthens the extent past the oldest row
// and shrinks the free space in `offsetShowing`.
void MessageListView::setTopInset(int inset) {
    if (inset == m_topInset) return;
    m_topInset = inset;
    captureAnchor();
    rowsChanged();
}

int MessageListView::rowWidth() const {
    return qMax(0, viewport()->width() - 2 * m_inset);
}

// A kept height counts only for the width and text scale it was measured at; otherwise the row
// falls back to the estimate until `measureVisible` reaches it. Needs a delegate.
int MessageListView::heightOf(int row) const {
    const QString key = m_delegate->keyOf(row);
    const auto found = m_heights.constFind(key);
    if (found != m_heights.constEnd() && found->width == rowWidth() && found->scale == m_delegate->textScale())
        return found->height;
    return m_delegate->estimatedHeight();
}

// With an estimate of 70, 10 newer messages outside, rows of 50 and 90, 20 older outside and no
// top inset, the base is 8 + 700 = 708, the starts are 708 and 758, and the extent is 848 + 1400 +
// 8 = 2256.
void MessageListView::placeRows() {
    const int rows = m_model && m_delegate ? m_model->rowCount() : 0;
    const double estimate = m_delegate ? m_delegate->estimatedHeight() : 0;
    m_windowBase = kVerticalPadding + (m_model ? double(m_model->newerOutside()) * estimate : 0);
    m_starts.resize(rows);
    double at = m_windowBase;
    for (int row = 0; row < rows; ++row) {
        m_starts[row] = at;
        at += heightOf(row);
    }
    m_extent = at + (m_model ? double(m_model->olderOutside()) * estimate : 0) + kVerticalPadding + m_topInset;
}

double MessageListView::maxScrollExtent() {
    layoutNow();
    return qMax(0.0, m_extent - viewport()->height());
}

// The first anchor since the last layout wins. Later changes in the same batch must not replace
// it, since `m_starts` no longer matches the model's rows by then.
void MessageListView::captureAnchor() {
    if (m_anchor || !m_delegate || !m_model) return;
    Anchor anchor;
    // Half a pixel of slack still counts as the newest end. While newer messages lie outside the
    // window, the list is anchored to a row instead.
    anchor.atNewestEnd = m_offset <= 0.5 && !m_model->hasNewer();
    // The lowest row on screen keeps its place.
    for (int row = 0; row < m_starts.size(); ++row) {
        // The difference is negative for a row cut by the lower edge: start 708, height 50 and
        // offset 720 give -12. If that row later starts at 808, `restoreAnchor` sets the offset to
        // 820 and the same part of it shows.
        if (m_starts[row] + heightOf(row) > m_offset) {
            anchor.key = m_delegate->keyOf(row);
            anchor.fromOffset = m_starts[row] - m_offset;
            break;
        }
    }
    m_anchor = anchor;
}

void MessageListView::restoreAnchor() {
    if (!m_anchor) return;
    const Anchor anchor = *m_anchor;
    // Released before use, so the next change can take a fresh anchor. When the anchored row is
    // gone, the offset stays as it was and `clampOffset` bounds it.
    m_anchor.reset();
    if (anchor.atNewestEnd) {
        m_offset = 0;
        return;
    }
    const int row = anchor.key.isEmpty() ? -1 : rowOfKey(anchor.key);
    if (row >= 0 && row < m_starts.size()) m_offset = m_starts[row] - anchor.fromOffset;
}

// Nothing is laid out here, so several changes in a row cost one layout, at the next paint or the
// next call that needs positions.
void MessageListView::rowsChanged() {
    m_layoutDirty = true;
    viewport()->update();
}

void MessageListView::remeasureRows(const std::function<bool(int row)> &which) {
    if (!m_delegate || !m_model) return;
    captureAnchor();
    for (int row = 0; row < m_starts.size(); ++row)
        if (which(row)) m_heights.remove(m_delegate->keyOf(row));
    rowsChanged();
}

// Callers take the anchor before this and call `rowsChanged` after it; on its own it leaves
// `m_starts` out of step with the heights.
void MessageListView::forgetHeights(int first, int last) {
    if (!m_delegate) return;
    for (int row = first; row <= last; ++row) m_heights.remove(m_delegate->keyOf(row));
}

void MessageListView::layoutNow() {
    if (!m_delegate || !m_model) return;
    if (m_layoutDirty) {
        m_layoutDirty = false;
        placeRows();
        restoreAnchor();
    }
    // Measuring rows that come into view may change their heights; the row
    // at the bottom of the screen stays put while it does.
    for (int pass = 0; pass < 4; ++pass) {
        // Rows that turn out smaller than estimated let further rows into the measured range,
        // hence another pass; the limit of four bounds the work of one layout.
        captureAnchor();
        const bool changed = measureVisible();
        if (changed) placeRows();
        restoreAnchor();
        if (!changed) break;
    }
    // The clamped offset must stand before the rest, since the bar, the states, the widget
    // rectangles and the page requests all derive from it.
    clampOffset();
    syncScrollBar();
    updateStates();
    placeWidgets();
    requestPages();
}

// Runs on every layout, since scrolling alone moves a row's rectangle in the viewport. Rows
// without a live state are passed over.
void MessageListView::placeWidgets() {
    for (int row = 0; row < m_starts.size(); ++row) {
        auto *state = stateOf(row);
        if (state) m_delegate->placeWidgets(row, state, rectOf(row), viewport());
    }
}

// Returns whether a new height differs from the estimate, the value `placeRows` used for these
// rows, so that equal heights need no new placing. With a viewport of 600 and offset 1000 it
// covers 400 to 2200.
bool MessageListView::measureVisible() {
    const int width = rowWidth();
    const double scale = m_delegate->textScale();
    const double margin = viewport()->height() * kMarginScreens;
    const double low = m_offset - margin;
    const double high = m_offset + viewport()->height() + margin;
    bool changed = false;
    for (int row = 0; row < m_starts.size(); ++row) {
        const double start = m_starts[row];
        if (start > high) break;
        if (start + heightOf(row) < low) continue;
        const QString key = m_delegate->keyOf(row);
        const auto found = m_heights.constFind(key);
        if (found != m_heights.constEnd() && found->width == width && found->scale == scale) continue;
        const int height = m_delegate->measure(row, width);
        if (height != m_delegate->estimatedHeight()) changed = true;
        // Stored even when it equals the estimate, or the row would be measured again on each
        // pass.
        m_heights.insert(key, Measured{width, scale, height});
    }
    return changed;
}

void MessageListView::clampOffset() {
    // The upper bound is held at 0 or more because `std::clamp` requires it not to be below the
    // lower one, as it would be for a list shorter than the viewport.
    m_offset = std::clamp(m_offset, 0.0, qMax(0.0, m_extent - viewport()->height()));
}

void MessageListView::syncScrollBar() {
    // The bar reads top to bottom: its end is the newest end, offset 0.
    const int maximum = int(std::ceil(qMax(0.0, m_extent - viewport()->height())));
    // Setting the range or value makes the scroll area call `scrollContentsBy`; without the flag,
    // that would feed the offset back rounded to whole pixels and start another layout.
    m_syncingBar = true;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, maximum);
    verticalScrollBar()->setValue(maximum - int(std::lround(m_offset)));
    m_syncingBar = false;
}

// Live states move over to `kept`, so a row that stays near the screen keeps its object. What is
// left in `m_states` is let go when the map is replaced.
void MessageListView::updateStates() {
    const double margin = viewport()->height() * kMarginScreens;
    const double low = m_offset - margin;
    const double high = m_offset + viewport()->height() + margin;
    QHash<QString, std::shared_ptr<MessageRowState>> kept;
    QStringList built;
    for (int row = 0; row < m_starts.size(); ++row) {
        const double start = m_starts[row];
        if (start > high) break;
        if (start + heightOf(row) < low) continue;
        const QString key = m_delegate->keyOf(row);
        auto state = m_states.take(key);
        if (!state) {
            state = m_delegate->makeState(row);
            built.append(key);
        }
        kept.insert(key, std::move(state));
    }
    m_states = std::move(kept);
    // Emitted after the swap, so a receiver that asks `isBuilt` already finds the new rows.
    if (!built.isEmpty()) Q_EMIT rowsBuilt(built);
}

void MessageListView::requestPages() {
    // For a viewport of 600 this is 900: an older page is asked for once the screen's top comes
    // within 900 of the oldest loaded row's upper edge.
    const double ahead = viewport()->height() * kPageAheadScreens;
    if (m_model->hasOlder() && !m_starts.isEmpty()) {
        const double oldestEnd = m_starts.last() + heightOf(int(m_starts.size()) - 1);
        if (m_offset + viewport()->height() + ahead > oldestEnd) m_model->loadOlder();
    }
    if (m_model->hasNewer() && m_offset - ahead < m_windowBase) m_model->loadNewer();
    // A jump far outside the window reads the page around it at once.
    if (!m_starts.isEmpty()) {
        const double estimate = m_delegate->estimatedHeight();
        const double oldestEnd = m_starts.last() + heightOf(int(m_starts.size()) - 1);
        const bool farBelow = m_model->hasNewer() && m_offset + viewport()->height() < m_windowBase - ahead;
        const bool farAbove = m_model->hasOlder() && m_offset > oldestEnd + ahead;
        // Messages outside the window are laid out at the estimate, so dividing gives a place from
        // the newest: offset 7008 with an estimate of 70 gives (7008 - 8) / 70 = 100. Above the
        // window the result is approximate, as measured rows differ from the estimate.
        if ((farBelow || farAbove) && estimate > 0)
            m_model->loadAround(qint64((m_offset - kVerticalPadding) / estimate));
    }
}

void MessageListView::setOffset(double offset) {
    // Changes waiting to be laid out settle first, so they cannot move the
    // list back from where it is sent.
    layoutNow();
    const double old = m_offset;
    m_offset = offset;
    layoutNow();
    // Compared after the second layout has clamped the offset, so pushing against either end
    // announces nothing. A shift made by the first layout is not announced either, since `old` is
    // read after it.
    if (m_offset != old) {
        viewport()->update();
        Q_EMIT offsetChanged(m_offset);
    }
}

void MessageListView::jumpTo(double offset) {
    // A running animation would otherwise pull the list back to its own path with its next value.
    if (m_animation) m_animation->stop();
    setOffset(offset);
}

// One animation is made on first use and reused. Start and end are absolute offsets fixed here, so
// an anchor shift during the run is overridden by the next value; each value is clamped by
// `setOffset`.
void MessageListView::animateTo(double offset, std::chrono::milliseconds duration, QEasingCurve curve) {
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        connect(m_animation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &value) { setOffset(value.toDouble()); });
    }
    m_animation->stop();
    m_animation->setStartValue(m_offset);
    m_animation->setEndValue(offset);
    m_animation->setDuration(int(duration.count()));
    m_animation->setEasingCurve(curve);
    m_animation->start();
}

bool MessageListView::ensureVisible(const QString &key, double alignment) {
    const auto offset = offsetShowing(key, alignment);
    if (!offset) return false;
    jumpTo(*offset);
    return true;
}

std::optional<double> MessageListView::offsetShowing(const QString &key, double alignment) {
    layoutNow();
    const int row = rowOfKey(key);
    if (row < 0 || row >= m_starts.size()) return std::nullopt;
    const double height = heightOf(row);
    // With a viewport of 600, a top inset of 40 and a row of 60, 500 is free: alignment 0 gives
    // start - 500, putting the row's top just under the strip, and alignment 1 gives the start
    // itself. The result is not clamped here and may be negative.
    const double free = viewport()->height() - m_topInset - height;
    // The row's lower edge stands (1 - alignment) of the free space above
    // the screen's lower edge.
    return m_starts[row] - free * (1.0 - alignment);
}

// The model answers for its present rows, while `m_starts` may still hold the previous layout, so
// a row found here can lie beyond `m_starts` until `layoutNow` runs.
int MessageListView::rowOfKey(const QString &key) const {
    return m_model ? m_model->rowOfKey(key) : -1;
}

// Turns distances from the list's lower end into viewport coordinates: viewport 600, start 708,
// offset 700 and height 50 give a lower edge at 592 and a top at 542. The row must have a place in
// `m_starts`.
QRect MessageListView::rectOf(int row) const {
    const int height = heightOf(row);
    const double bottom = viewport()->height() - (m_starts[row] - m_offset);
    return QRect(m_inset, int(std::lround(bottom - height)), rowWidth(), height);
}

std::optional<QRect> MessageListView::rowRect(int row) {
    layoutNow();
    if (row < 0 || row >= m_starts.size()) return std::nullopt;
    return rectOf(row);
}

// Null for a row outside the range kept by `updateStates`. The map owns the object, so the pointer
// may not outlast a layout that drops the row.
MessageRowState *MessageListView::stateOf(int row) const {
    return m_states.value(m_delegate->keyOf(row)).get();
}

// Finds the last start not above the point. With starts 708, 758 and 848, a distance of 760 gives
// row 1. Points below the first row or past the last row's upper edge give -1.
int MessageListView::rowAt(QPoint point) const {
    const double fromBottom = viewport()->height() - point.y() + m_offset;
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), fromBottom);
    if (after == m_starts.begin()) return -1;
    const int row = int(after - m_starts.begin()) - 1;
    return fromBottom < m_starts[row] + heightOf(row) ? row : -1;
}

void MessageListView::paintEvent(QPaintEvent *) {
    layoutNow();
    if (!m_delegate || !m_model) return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double low = m_offset;
    const double high = m_offset + viewport()->height();
    for (int row = 0; row < m_starts.size(); ++row) {
        const double start = m_starts[row];
        if (start > high) break;
        if (start + heightOf(row) < low) continue;
        // Saved and restored per row, so a clip, pen or transform set by the delegate does not
        // reach the next row.
        painter.save();
        m_delegate->paint(painter, row, rectOf(row), stateOf(row));
        painter.restore();
    }
}

void MessageListView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    captureAnchor();
    rowsChanged();
}

void MessageListView::wheelEvent(QWheelEvent *event) {
    // Pixel deltas are used where the device gives them; otherwise the angle delta is taken as
    // pixels, so a usual wheel notch of 120 scrolls by 120.
    const double delta = !event->pixelDelta().isNull() ? event->pixelDelta().y() : event->angleDelta().y();
    if (delta == 0) return;
    if (m_animation) m_animation->stop();
    // Turning the wheel away from oneself goes back in time, up the screen.
    setOffset(m_offset + delta);
    event->accept();
}

// The distances passed in are ignored and the offset is read from the bar: maximum 1400 and value
// 1300 give offset 100.
void MessageListView::scrollContentsBy(int, int) {
    if (m_syncingBar) return;
    const int maximum = verticalScrollBar()->maximum();
    setOffset(double(maximum - verticalScrollBar()->value()));
}

// Leaves `m_swallowReleaseOf` alone, because that has to last beyond the press until the release
// arrives.
void MessageListView::cancelPress() {
    m_longPressTimer.stop();
    m_pressedRow = -1;
    m_pressedKey.clear();
    m_pressTaken = false;
    m_dragging = false;
    m_pressChild = nullptr;
}

// True only for the right button. A left press the delegate takes still answers false, so a widget
// under it receives the press as well; `m_pressTaken` tells `childMouseEvent` that the row is
// following it.
bool MessageListView::beginPress(QPoint at, Qt::MouseButton button) {
    layoutNow();
    cancelPress();
    m_swallowReleaseOf = nullptr;
    const int row = rowAt(at);
    if (row < 0 || !m_delegate) return false;
    const QPoint inRow = at - rectOf(row).topLeft();
    if (button == Qt::RightButton) {
        m_delegate->longPress(row, stateOf(row), inRow);
        return true;
    }
    if (button != Qt::LeftButton) return false;
    // A press the delegate declines leaves `m_pressedRow` at -1, which makes the later moves and
    // release do nothing.
    m_pressTaken = m_delegate->press(row, stateOf(row), inRow);
    if (!m_pressTaken) return false;
    m_pressedRow = row;
    m_pressedKey = m_delegate->keyOf(row);
    m_pressedAt = at;
    m_lastMove = at;
    m_longPressTimer.start();
    return false;
}

void MessageListView::movePress(QPoint at) {
    if (m_pressedRow < 0 || !m_delegate) return;
    if (!m_dragging) {
        const QPoint moved = at - m_pressedAt;
        if (std::abs(moved.x()) < kDragSlop && std::abs(moved.y()) < kDragSlop) return;
        m_longPressTimer.stop();
        // A mostly vertical move such as (2, 5) gives up the press; an even one such as (4, 4)
        // counts as sideways and starts the drag.
        if (std::abs(moved.x()) < std::abs(moved.y())) {
            cancelPress();
            return;
        }
        m_dragging = true;
    }
    // Looked up by key on each move, as rows may have been inserted or removed since the press.
    const int row = rowOfKey(m_pressedKey);
    if (row < 0) return;
    // `m_lastMove` still holds the press point at the first drag step, so the slop is not lost: a
    // press at 100 followed by moves to 103 and 107 reports 7.
    m_delegate->drag(row, stateOf(row), at.x() - m_lastMove.x());
    m_lastMove = at;
    viewport()->update(rectOf(row));
}

void MessageListView::endPress(QPoint at) {
    if (m_pressedRow < 0 || !m_delegate) return;
    const int row = rowOfKey(m_pressedKey);
    // Read before `cancelPress` clears it; the delegate needs it to tell a drag from a tap.
    const bool dragged = m_dragging;
    cancelPress();
    if (row < 0) return;
    m_delegate->release(row, stateOf(row), at - rectOf(row).topLeft(), rowWidth(), dragged);
    viewport()->update(rectOf(row));
}

void MessageListView::mousePressEvent(QMouseEvent *event) {
    beginPress(event->position().toPoint(), event->button());
}

void MessageListView::mouseMoveEvent(QMouseEvent *event) {
    movePress(event->position().toPoint());
}

void MessageListView::mouseReleaseEvent(QMouseEvent *event) {
    endPress(event->position().toPoint());
}

bool MessageListView::eventFilter(QObject *watched, QEvent *event) {
    // Every view a row puts on the viewport, and every view inside one, is watched.
    if (event->type() == QEvent::ChildAdded) {
        // The event can arrive while the child is still being constructed, so it is only asked
        // whether it is a widget and given the filter. That filter in turn sees the child's own
        // children being added.
        QObject *child = static_cast<QChildEvent *>(event)->child();
        if (child->isWidgetType()) child->installEventFilter(this);
        return false;
    }
    // The viewport's own mouse events reach the mouse handlers through the scroll area; handling
    // them here too would count them twice.
    if (watched == viewport() || !watched->isWidgetType()) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        return childMouseEvent(static_cast<QWidget *>(watched), static_cast<QMouseEvent *>(event));
    default:
        return false;
    }
}

bool MessageListView::childMouseEvent(QWidget *child, QMouseEvent *event) {
    // The release sent by `endChildPress` passes through this filter as well and has to reach the
    // widget untouched.
    if (m_endingChildPress) return false;
    const QPoint at = child->mapTo(viewport(), event->position().toPoint());
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // The view gets the press too, for its tap. A press it leaves goes
        // on to its parent and comes back here, the last one taking it.
        const bool usedUp = beginPress(at, event->button());
        if (m_pressTaken) m_pressChild = child;
        return usedUp;
    }
    case QEvent::MouseMove: {
        if (child != m_pressChild) return false;
        const bool wasDragging = m_dragging;
        if (!wasDragging && m_pressedRow >= 0) {
            const QPoint moved = at - m_pressedAt;
            // The same slop and direction test as in `movePress`, made beforehand: if the widget
            // or a parent below the viewport claims sideways drags, the row gives up its press and
            // the widget keeps the gesture.
            const bool sideways = std::abs(moved.x()) >= std::max(kDragSlop, std::abs(moved.y()));
            for (QWidget *owner = child; sideways && owner && owner != viewport(); owner = owner->parentWidget()) {
                const auto *drags = dynamic_cast<const HorizontalDragOwner *>(owner);
                if (drags && drags->ownsHorizontalDrag()) {
                    cancelPress();
                    return false;
                }
            }
        }
        movePress(at);
        if (!m_dragging) return false;
        // Sent once, on the move that starts the drag; from then on the moves are kept from the
        // widget.
        if (!wasDragging) endChildPress(child);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        // The long press has already ended this widget's press with a made-up release, so the real
        // one is dropped.
        if (m_swallowReleaseOf && child == m_swallowReleaseOf) {
            m_swallowReleaseOf = nullptr;
            return true;
        }
        if (child != m_pressChild) return false;
        // Without a drag the row's press is only cancelled, so the delegate's `release` is not
        // called and one tap does not act twice.
        if (!m_dragging) {
            // A tap: the view's own.
            cancelPress();
            return false;
        }
        endPress(at);
        return true;
    }
    default:
        return false;
    }
}

void MessageListView::endChildPress(QWidget *child) {
    // A release far outside the view: no view takes it for a tap.
    const QPointF away(-1e6, -1e6);
    QMouseEvent release(QEvent::MouseButtonRelease, away, child->mapToGlobal(away), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // `sendEvent` delivers before it returns, so the flag covers just this one release.
    m_endingChildPress = true;
    QCoreApplication::sendEvent(child, &release);
    m_endingChildPress = false;
}

} // namespace velorin
