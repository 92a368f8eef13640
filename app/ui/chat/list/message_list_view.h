#pragma once

#include <QAbstractScrollArea>
#include <QEasingCurve>
#include <QHash>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QVariantAnimation;

namespace velorin {

class MessageListModel;
class MessageRowDelegate;
class MessageRowState;

// The scrolling list of one chat, reversed: scroll offset 0 is the newest
// end, at the bottom, and the offset grows towards older messages. It paints
// its rows through the delegate, keeps row states only for rows on screen
// and one screen around, measures rows as they come near the screen and
// estimates the rest (heights kept per row, width and text scale). Rows
// outside the model's window count at the estimated height, so the extent
// spans the whole chat. When rows change, the row at the bottom of the
// screen keeps its place unless the list stands at the newest end, where
// new messages push the older ones up.
class MessageListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kVerticalPadding = 8;
    static constexpr int kWideInset = 48;
    static constexpr std::chrono::milliseconds kLongPress{500};

    explicit MessageListView(QWidget *parent = nullptr);
    ~MessageListView() override;

    // Neither is owned; both outlive the view.
    void setModel(MessageListModel *model);
    void setDelegate(MessageRowDelegate *delegate);
    // The inset of the rows on both sides (48 in the wide layout, else 0).
    void setHorizontalInset(int inset);
    int horizontalInset() const { return m_inset; }
    // Room kept free above the oldest row for a strip that lies over the
    // list's top edge: scrolled to the top, the oldest row stands below it,
    // and a row brought into view is placed in the area under it.
    void setTopInset(int inset);
    int topInset() const { return m_topInset; }

    double offset() const { return m_offset; }
    double maxScrollExtent();
    void jumpTo(double offset);
    void animateTo(double offset, std::chrono::milliseconds duration, QEasingCurve curve = QEasingCurve::OutCubic);
    // Scrolls so that the row of the key stands at `alignment` of the
    // screen below the top inset (0 at its top, 1 at the bottom); false when
    // no row has the key.
    bool ensureVisible(const QString &key, double alignment);
    // The row of a key, or -1.
    int rowOfKey(const QString &key) const;
    // The offset at which `ensureVisible` would stand; none when no row has the key.
    std::optional<double> offsetShowing(const QString &key, double alignment);
    // Whether the row of `key` is built now (on screen or near it).
    bool isBuilt(const QString &key) const { return m_states.contains(key); }
    // Where the row stands in the viewport now; none when it is not laid out
    // near the screen.
    std::optional<QRect> rowRect(int row);
    // Rows with a live state now (on screen and around it).
    int liveRowCount() const { return int(m_states.size()); }
    // Tests shorten the long press.
    void setLongPressDelay(std::chrono::milliseconds delay) { m_longPressTimer.setInterval(delay); }
    // Lays the rows out and measures those on screen, as painting would.
    void layoutNow();
    // Measures again the rows `which` names (their content changed size).
    void remeasureRows(const std::function<bool(int row)> &which);

Q_SIGNALS:
    void offsetChanged(double offset);
    // Rows that came on screen or near it and were built for it.
    void rowsBuilt(const QStringList &keys);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Measured {
        int width = 0;
        double scale = 0;
        int height = 0;
    };
    struct Anchor {
        QString key;
        double fromOffset = 0;
        bool atNewestEnd = false;
    };

    int rowWidth() const;
    int heightOf(int row) const;
    // Starts of the rows (distance of each row's lower edge from the list's
    // lower end), from the measured heights and the estimate.
    void placeRows();
    bool measureVisible();
    void captureAnchor();
    void restoreAnchor();
    void setOffset(double offset);
    void clampOffset();
    void syncScrollBar();
    void updateStates();
    void placeWidgets();
    void requestPages();
    void rowsChanged();
    void forgetHeights(int first, int last);
    int rowAt(QPoint viewportPoint) const;
    QRect rectOf(int row) const;
    MessageRowState *stateOf(int row) const;
    void cancelPress();
    // Pointer input at a point of the viewport, whichever widget of it got it.
    // A press answers whether it was used up (the right button's sheet).
    bool beginPress(QPoint at, Qt::MouseButton button);
    void movePress(QPoint at);
    void endPress(QPoint at);
    // The rows' own views (players, cards, pictures) take their presses; a
    // long press or a sideways drag that starts on one still reaches the row.
    bool childMouseEvent(QWidget *child, QMouseEvent *event);
    // Ends the press a row's view had, so it does not take the gesture for its tap.
    void endChildPress(QWidget *child);

    QPointer<MessageListModel> m_model;
    MessageRowDelegate *m_delegate = nullptr;
    int m_inset = 0;
    int m_topInset = 0;
    double m_offset = 0;
    QHash<QString, Measured> m_heights;
    QVector<double> m_starts;
    double m_windowBase = 0;
    double m_extent = 0;
    bool m_layoutDirty = true;
    std::optional<Anchor> m_anchor;
    QHash<QString, std::shared_ptr<MessageRowState>> m_states;
    QVariantAnimation *m_animation = nullptr;
    bool m_syncingBar = false;

    QTimer m_longPressTimer;
    int m_pressedRow = -1;
    QString m_pressedKey;
    QPoint m_pressedAt;
    QPoint m_lastMove;
    bool m_pressTaken = false;
    bool m_dragging = false;
    // The row's view that has the press (it gets the moves and the release).
    QPointer<QWidget> m_pressChild;
    // Its release after a long press belongs to the sheet, not to its tap.
    QPointer<QWidget> m_swallowReleaseOf;
    bool m_endingChildPress = false;
};

} // namespace velorin
