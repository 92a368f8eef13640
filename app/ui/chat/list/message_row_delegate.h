#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class QMouseEvent;
class QPainter;
class QWidget;

namespace velorin {

// The live state of one row while it is on screen or near it (a swipe, a
// running flash, the typing dots): made when the row comes near the screen,
// dropped when it leaves, so a chat of any length keeps a few of them.
class MessageRowState {
public:
    virtual ~MessageRowState() = default;
};

// What the message list view asks of the rows it shows; the view itself
// knows nothing of messages. Rows are numbered as the model numbers them
// (0 at the newest end); the key names a row across changes.
class MessageRowDelegate {
public:
    virtual ~MessageRowDelegate() = default;

    // The exact height of the row at that width; the view keeps the answer
    // per key, width and text scale until the row changes.
    virtual int measure(int row, int width) = 0;
    // A height for rows not measured yet.
    virtual int estimatedHeight() const = 0;
    virtual double textScale() const = 0;
    virtual QString keyOf(int row) const = 0;
    virtual std::unique_ptr<MessageRowState> makeState(int row) = 0;
    // Paints the row into `rect` (its full width and measured height).
    virtual void paint(QPainter &painter, int row, const QRect &rect, MessageRowState *state) = 0;

    // Pointer input on a row, in the row's own coordinates. A press answers
    // whether the row takes the gesture.
    virtual bool press(int row, MessageRowState *state, QPoint at) = 0;
    // A horizontal drag by `dx` since the last call.
    virtual void drag(int row, MessageRowState *state, double dx) = 0;
    virtual void release(int row, MessageRowState *state, QPoint at, int width, bool dragged) = 0;
    virtual void longPress(int row, MessageRowState *state, QPoint at) = 0;
    // Puts the row's interactive views (players, file cards) where the row
    // stands now, `rect` in the coordinates of `viewport`, whose children
    // they are; they go with the row's state.
    virtual void placeWidgets(int row, MessageRowState *state, const QRect &rect, QWidget *viewport) {
        (void)row, (void)state, (void)rect, (void)viewport;
    }

    // Set by the view: repaints the row of that key (an animation's frame).
    std::function<void(const QString &key)> repaintRow;
    // Set by the view: the row of that key was measured again (it changed size).
    std::function<void(const QString &key)> remeasureRow;
};

// A view inside a row that keeps some sideways drags for itself (paging
// through pictures, scrubbing a recording); every other drag that starts on
// it swipes the row.
class HorizontalDragOwner {
public:
    virtual ~HorizontalDragOwner() = default;
    // Asked when a sideways drag begins, after the view had the press.
    virtual bool ownsHorizontalDrag() const = 0;
};

} // namespace velorin
