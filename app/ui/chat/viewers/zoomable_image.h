#pragma once

#include <QImage>
#include <QTransform>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QTimer;

namespace velorin {

class BusySpinner;

// One photo of a pager, fitted inside the page without cropping and moved
// through one transform: the wheel and the pinch zoom about the pointer up to
// 4 times, a drag pans while zoomed, and a double click zooms 2.5 times about
// its point or, when anything is zoomed or moved, restores the whole view.
// Until its picture is set it shows a white progress indicator; a picture
// that could not be had shows a grey broken-image symbol.
class ZoomableImage : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMaxScale = 4.0;
    static constexpr double kMinScale = 0.8;
    static constexpr double kDoubleTapScale = 2.5;
    // A page counts as zoomed in above this scale.
    static constexpr double kZoomedAbove = 1.01;

    enum class State { loading, shown, broken };

    explicit ZoomableImage(QWidget *parent = nullptr);

    void setImage(QImage image);
    void showBroken();
    State state() const { return m_state; }
    const QImage &image() const { return m_image; }

    // A click that no second click followed.
    std::function<void()> onTap;
    // After every zoom interaction: whether the page is now zoomed in.
    std::function<void(bool zoomed)> onZoomChanged;
    // A drag while nothing is zoomed belongs to the pager: the distance so
    // far, and once more with `finished` when the button is let go.
    std::function<void(qreal dx, bool finished)> onSwipe;

    // The gallery's pager: a double click does nothing of its own, so a
    // click is a tap at once.
    void setDoubleClickZooms(bool zooms) { m_doubleClickZooms = zooms; }
    // How long a click waits for a second one before it counts as a tap.
    void setTapDelay(std::chrono::milliseconds delay);

    const QTransform &transform() const { return m_transform; }
    // The largest scale of either axis is above `kZoomedAbove`.
    static bool isZoomed(const QTransform &transform);
    // The page's size in the screen's own pixels: the size a picture is
    // decoded to fit.
    QSize pixelSize() const;
    // Where the picture sits before the transform: fitted and centred in
    // whole pixels of the screen.
    QRectF fittedRect() const;

    // A zoom step about a point of the page (the wheel's and the pinch's),
    // the scale kept within its bounds; and the end of such an interaction.
    void zoomBy(double factor, QPointF about);
    void endInteraction();
    // A double click at a point of the page.
    void handleDoubleTap(std::optional<QPointF> at);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void setTransform(const QTransform &transform);

    QImage m_image;
    State m_state = State::loading;
    BusySpinner *m_spinner;
    QTimer *m_tapTimer;
    QTransform m_transform;
    bool m_doubleClickZooms = true;
    // The press being followed: where it began, and whether it became a drag.
    std::optional<QPointF> m_pressAt;
    QPointF m_lastDragAt;
    bool m_dragging = false;
    bool m_swiping = false;
    // A double click's second press is not a tap of its own.
    bool m_secondClick = false;
};

} // namespace velorin
