/*
 * Declares the control that drives the main window without owning it.
 */
#pragma once

#include <velorin/platform/window_control.h>

#include <QPointer>

namespace velorin::host {
class MainWindow;

// The window-control facility over the program's one main window.
class MainWindowControl : public platform::WindowControl {
public:
    explicit MainWindowControl(MainWindow *window);

    void setCloseListener(std::function<void()> listener) override;
    void setPreventClose(bool prevent) override;
    void show() override;
    bool isMinimized() const override;
    void restore() override;
    void focus() override;
    void hide() override;
    void destroy() override;

private:
    // Becomes null when the window is deleted, hence the checks before each use.
    QPointer<MainWindow> m_window;
    // Shared with the close connection; the pointer is always set, while the function in it may be
    // empty.
    std::shared_ptr<std::function<void()>> m_closeListener = std::make_shared<std::function<void()>>();
};

} // namespace velorin::host
