#pragma once

#include <QWidget>

namespace velorin::host {

// The widget the app draws into. Tells once when its first frame is painted,
// so the window can appear with content instead of blank.
class EngineView : public QWidget {
    Q_OBJECT
public:
    explicit EngineView(QWidget *parent = nullptr);

    // Paints one frame off screen; the window is still hidden at that time.
    void renderFirstFrame();
    bool hasPaintedFirstFrame() const { return m_painted; }

Q_SIGNALS:
    void firstFramePainted();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_painted = false;
};

} // namespace velorin::host
