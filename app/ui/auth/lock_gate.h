#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class Clock;

// Where the window is, as the gate cares: in front and active, shown behind
// another window, or out of sight (hidden to the tray or minimised).
enum class WindowPresence { foreground, background, outOfSight };

// The app lock in front of the main screens, without pixels. It starts locked
// when the lock is on. A return to the foreground locks again unless the
// last unlock was less than the grace ago. While the window is out of sight
// with the lock on, the content is covered, so that previews of the window
// show nothing; its return into sight, even behind another window, then
// either uncovers it (within the grace) or locks.
class LockGate : public QObject {
    Q_OBJECT
public:
    enum class View { content, cover, lockScreen };

    struct Timing {
        std::chrono::milliseconds relockGrace{2000};
    };

    // `lockEnabled` is read at the start and at every change of presence:
    // the setting may change while the gate lives.
    LockGate(std::function<bool()> lockEnabled, std::shared_ptr<const Clock> clock, Timing timing,
             QObject *parent = nullptr);
    LockGate(std::function<bool()> lockEnabled, std::shared_ptr<const Clock> clock, QObject *parent = nullptr);
    ~LockGate() override;

    View view() const;
    bool isLocked() const { return m_locked; }
    bool isInForeground() const { return m_presence == WindowPresence::foreground; }

    // The lock screen verified the user.
    void unlocked();
    void presenceChanged(WindowPresence presence);

Q_SIGNALS:
    void viewChanged();
    void foregroundChanged(bool inForeground);

private:
    void setState(bool locked, bool covered);

    std::function<bool()> m_lockEnabled;
    std::shared_ptr<const Clock> m_clock;
    Timing m_timing;
    bool m_locked;
    bool m_covered = false;
    WindowPresence m_presence = WindowPresence::foreground;
    std::optional<qint64> m_lastUnlockMs;
};

} // namespace velorin
