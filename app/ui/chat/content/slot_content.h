#pragma once

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>

class QPainter;

namespace velorin {

struct BubbleActions;

// A content of a bubble drawn with the row (a poll, an event, a location, a
// call summary, a link preview): it lays itself out for a width, paints into
// the rect it was given and turns a tap inside it into an action. It changes
// nothing itself.
class SlotContent {
public:
    virtual ~SlotContent() = default;

    // The size it takes when at most `maxWidth` wide.
    virtual QSize layout(int maxWidth) = 0;
    // Paints into `rect` (laid out for its width).
    virtual void paint(QPainter &painter, const QRect &rect) const = 0;
    // A tap at `at`, relative to the content's top left.
    virtual void tap(QPoint at, const BubbleActions &actions) const {
        (void)at, (void)actions;
    }
};

// The font of a content: `px` logical pixels at the chat's text scale.
QFont contentFont(double px, double textScale, int weight = QFont::Normal, bool italic = false);

} // namespace velorin
