#include "ui/auth/window_presence_watcher.h"

#include <QEvent>
#include <QWidget>

namespace velorin {

WindowPresenceWatcher::WindowPresenceWatcher(QWidget *window, QObject *parent)
    : QObject(parent), m_window(window), m_last(presence()) {
    window->installEventFilter(this);
}

WindowPresence WindowPresenceWatcher::presence() const {
    if (!m_window || m_window->isHidden() || m_window->isMinimized()) return WindowPresence::outOfSight;
    return m_window->isActiveWindow() ? WindowPresence::foreground : WindowPresence::background;
}

bool WindowPresenceWatcher::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::Show:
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

} // namespace velorin
