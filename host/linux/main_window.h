#pragma once

#include <QMainWindow>

namespace velorin::host {
class EngineView;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 720;
    static constexpr int kLeft = 10;
    static constexpr int kTop = 10;

    explicit MainWindow(QWidget *parent = nullptr);
    EngineView *engineView() const { return m_view; }

    // Shows the window once the view has painted its first frame.
    void showAfterFirstFrame();

private:
    EngineView *m_view;
};

} // namespace velorin::host
