#pragma once

#include <QWidget>

#include <functional>

class QStackedLayout;

namespace velorin {

class LockGate;
class WindowPresenceWatcher;

// The pixels of the app lock: the content, a blank cover while the window
// is out of sight, or a lock screen, as the gate decides. Each lock builds a
// fresh lock screen, so every lock asks anew.
class LockGateView : public QWidget {
    Q_OBJECT
public:
    // Takes `gate`, `watcher` (may be null) and `content`.
    LockGateView(LockGate *gate, WindowPresenceWatcher *watcher, std::function<QWidget *()> buildLockScreen,
                 QWidget *content, QWidget *parent = nullptr);
    ~LockGateView() override;

    LockGate &gate() const { return *m_gate; }
    // The widget shown now.
    QWidget *current() const;
    // True while the content is out of view: covered or locked. Whatever
    // lies above this view must then be out of view too.
    bool hidesContent() const;

Q_SIGNALS:
    void hidesContentChanged(bool hides);

private:
    void refresh();

    LockGate *m_gate;
    std::function<QWidget *()> m_buildLockScreen;
    QStackedLayout *m_layout;
    QWidget *m_content;
    QWidget *m_cover;
    QWidget *m_lockScreen = nullptr;
    bool m_hidesContent = false;
};

} // namespace velorin
