#pragma once

#include "ui/components/flying_network_model.h"
#include "ui/theme/network_theme.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <chrono>

namespace velorin {

// Draws one frame of the network into a buffer of its own, kept between
// frames so that no frame allocates: the lines straight into the pixels,
// then the dots.
class FlyingNetworkCanvas {
public:
    // The frame for an area of `size` logical px at `pixelRatio`.
    const QImage &render(const FlyingNetworkModel &model, QSize size, qreal pixelRatio, const QColor &color);
    // The frame the last render drew.
    const QImage &frame() const { return m_buffer; }

private:
    QImage m_buffer;
};

// The moving network over a wallpaper: dots drift, pulse and bounce off the
// edges, joined by lines when close. It fills what its parent gives it and
// lets every press through. Frames come near 30 a second, and none while it
// or its window is hidden or minimised or the app is locked: the motion
// pauses then and goes on where it stopped. The theme `none` draws nothing
// while the dots keep moving.
class FlyingNetwork : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFrameInterval{33};

    FlyingNetwork(NetworkTheme theme, int nodeCount, QWidget *parent = nullptr);
    ~FlyingNetwork() override;

    // Keeps the dots where they are.
    void setTheme(NetworkTheme theme);
    NetworkTheme theme() const { return m_theme; }
    // Another count makes every dot anew.
    void setNodeCount(int nodeCount);
    // The app lock: no frames while locked.
    void setSuspended(bool suspended);

    bool isRunning() const { return m_frames.isActive(); }
    const FlyingNetworkModel &model() const { return m_model; }
    // One frame at this running time; the frame timer calls it, tests too.
    void frame(std::chrono::microseconds elapsed);
    // The frame as last drawn. It is drawn once per movement of the dots:
    // the screens over the network repaint parts of it far more often
    // (every tile of a scrolling gallery), and those paints copy it.
    const QImage &drawnFrame() const { return m_canvas.frame(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateRunning();
    std::chrono::microseconds runningTime() const;

    NetworkTheme m_theme;
    FlyingNetworkModel m_model;
    FlyingNetworkCanvas m_canvas;
    QTimer m_frames;
    QElapsedTimer m_sinceStart;
    std::chrono::microseconds m_before{0};
    bool m_suspended = false;
    // Whether the canvas shows the dots where they are now.
    bool m_drawn = false;
    QWidget *m_watchedWindow = nullptr;
};

} // namespace velorin
