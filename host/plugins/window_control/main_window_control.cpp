/*
 * Passes window commands to the main window and its close requests back to one replaceable
 * listener. Commands that arrive after the window is gone do nothing.
 */
#include "plugins/window_control/main_window_control.h"

#include "linux/main_window.h"

namespace velorin::host {

MainWindowControl::MainWindowControl(MainWindow *window) : m_window(window) {
    // The connection holds the listener slot, not this object, which the
    // registry may drop before the window.
    QObject::connect(window, &MainWindow::closeRequested, window, [listener = m_closeListener] {
        if (*listener) (*listener)();
    });
}

// Fills the slot the connection already reads, so a listener can be replaced at any time, and an
// empty one silences it.
void MainWindowControl::setCloseListener(std::function<void()> listener) {
    *m_closeListener = std::move(listener);
}

void MainWindowControl::setPreventClose(bool prevent) {
    if (m_window) m_window->setPreventClose(prevent);
}

void MainWindowControl::show() {
    if (!m_window) return;
    restore();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

bool MainWindowControl::isMinimized() const {
    return m_window && m_window->isMinimized();
}

void MainWindowControl::restore() {
    // Clears only the minimized bit: a window both minimized and maximized comes back maximized.
    if (m_window && m_window->isMinimized()) m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
}

void MainWindowControl::focus() {
    if (!m_window) return;
    m_window->activateWindow();
    m_window->setFocus(Qt::ActiveWindowFocusReason);
}

void MainWindowControl::hide() {
    if (m_window) m_window->hide();
}

void MainWindowControl::destroy() {
    if (!m_window) return;
    // Lifted first, so an earlier setPreventClose(true) does not hold up the close().
    m_window->setPreventClose(false);
    m_window->close();
}

} // namespace velorin::host
