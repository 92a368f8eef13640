#pragma once

#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QScrollArea;
class QVariantAnimation;

namespace velorin {

// A column in a vertical scroll view whose scrollbar thumb always shows,
// with a down arrow at the bottom centre while more lies below (the arrow
// lets presses through and fades in or out over 200 ms).
class ScrollableWithHint : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 200;
    // Within this many pixels of the end counts as the end.
    static constexpr int kEndSlack = 8;

    explicit ScrollableWithHint(QWidget *column, QWidget *parent = nullptr);

    static bool moreBelow(int maximum, int value) { return maximum > 0 && value < maximum - kEndSlack; }

    bool hasMoreBelow() const { return m_moreBelow; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QLabel *arrow() const { return m_arrow; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void onScroll();

    QScrollArea *m_scroll;
    QLabel *m_arrow;
    QGraphicsOpacityEffect *m_fade;
    QVariantAnimation *m_animation;
    bool m_moreBelow = false;
};

} // namespace velorin
