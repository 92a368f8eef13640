#include "ui/auth/window_presence_watcher.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace velorin {

WindowPresenceWatcher::WindowPresenceWatcher(QWidget *window, QObject *parent)
    : QObject(parent), m_window(window), m_last(presence()) {
    window->installEventFilter(this);
    watchPlatformWindow();
}

// A minimise undone before a busy program gets to it leaves no trace on the
// widget: the window state is read when the change is handled, and a
// focus-out followed at once by a focus-in is held back. The platform
// window still hears that it was unmapped, as a loss of exposure.
void WindowPresenceWatcher::watchPlatformWindow() {
    QWindow *platformWindow = m_window ? m_window->windowHandle() : nullptr;
    if (!platformWindow || platformWindow == m_platformWindow) return;
    platformWindow->installEventFilter(this);
    m_platformWindow = platformWindow;
}

WindowPresence WindowPresenceWatcher::presence() const {
    if (!m_window || m_window->isHidden() || m_window->isMinimized()) return WindowPresence::outOfSight;
    return m_window->isActiveWindow() ? WindowPresence::foreground : WindowPresence::background;
}

bool WindowPresenceWatcher::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_platformWindow) {
        if (event->type() != QEvent::Expose) return false;
        if (m_platformWindow->isExposed())
            report();
        else
            reportOutOfSight();
        return false;
    }
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::WinIdChange:
        watchPlatformWindow();
        report();
        break;
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate: report(); break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

void WindowPresenceWatcher::report() {
    const WindowPresence now = presence();
    if (now == m_last) return;
    m_last = now;
    Q_EMIT presenceChanged(now);
}

// Whatever the widget's state says now: the window was away.
void WindowPresenceWatcher::reportOutOfSight() {
    if (m_last == WindowPresence::outOfSight) return;
    m_last = WindowPresence::outOfSight;
    Q_EMIT presenceChanged(m_last);
}

} // namespace velorin
