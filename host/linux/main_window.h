#pragma once

#include <QMainWindow>
#include <QStringList>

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
    // Started by the login autostart entry (its one argument) while the
    // desktop offers a tray: the window stays hidden and the tray icon
    // brings it. Without a tray it shows, or the user could not reach it.
    static bool startsInTray(const QStringList &arguments, bool trayAvailable);

    // On: the close button asks through `closeRequested` and the window stays.
    void setPreventClose(bool prevent) { m_preventClose = prevent; }

Q_SIGNALS:
    void closeRequested();
    // The window was closed for good; the program ends with it.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    EngineView *m_view;
    bool m_preventClose = false;
};

} // namespace velorin::host
