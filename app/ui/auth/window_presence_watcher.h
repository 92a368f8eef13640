#pragma once

#include "ui/auth/lock_gate.h"

#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

namespace velorin {

// Reports where a top-level window is as the lock gate needs it: out of sight
// when hidden, minimised or no longer exposed, in the foreground when shown
// and active, else in the background.
class WindowPresenceWatcher : public QObject {
    Q_OBJECT
public:
    explicit WindowPresenceWatcher(QWidget *window, QObject *parent = nullptr);

    WindowPresence presence() const;

Q_SIGNALS:
    void presenceChanged(WindowPresence presence);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchPlatformWindow();
    void report();
    void reportOutOfSight();

    QPointer<QWidget> m_window;
    QPointer<QWindow> m_platformWindow;
    WindowPresence m_last;
};

} // namespace velorin
