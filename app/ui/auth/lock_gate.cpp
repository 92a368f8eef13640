#include "ui/auth/lock_gate.h"

#include "core/utils/clock.h"

namespace velorin {

LockGate::LockGate(std::function<bool()> lockEnabled, std::shared_ptr<const Clock> clock, Timing timing,
                   QObject *parent)
    : QObject(parent), m_lockEnabled(std::move(lockEnabled)), m_clock(std::move(clock)), m_timing(timing),
      m_locked(m_lockEnabled()) {}

LockGate::LockGate(std::function<bool()> lockEnabled, std::shared_ptr<const Clock> clock, QObject *parent)
    : LockGate(std::move(lockEnabled), std::move(clock), Timing{}, parent) {}

LockGate::~LockGate() = default;

LockGate::View LockGate::view() const {
    if (m_locked) return View::lockScreen;
    return m_covered ? View::cover : View::content;
}

void LockGate::unlocked() {
    m_lastUnlockMs = m_clock->nowMs();
    setState(false, false);
}

void LockGate::presenceChanged(WindowPresence presence) {
    const bool wasInForeground = isInForeground();
    m_presence = presence;
    if (wasInForeground != isInForeground()) Q_EMIT foregroundChanged(isInForeground());
    if (m_locked) return;
    const bool enabled = m_lockEnabled();
    if (presence == WindowPresence::outOfSight) {
        if (enabled) setState(false, true);
        return;
    }
    // A covered window seen again, even behind another one, must not stand
    // black until it is activated: it opens or locks at once.
    if (presence == WindowPresence::background && !m_covered) return;
    if (!enabled) return setState(false, false);
    // The grace counts from the unlock, not from the moment the window left:
    // however short an absence, a return after the grace asks again.
    // A clock set back counts as the grace having passed.
    const qint64 sinceUnlock = m_lastUnlockMs ? m_clock->nowMs() - *m_lastUnlockMs : -1;
    const bool withinGrace = sinceUnlock >= 0 && sinceUnlock < m_timing.relockGrace.count();
    setState(!withinGrace, false);
}

void LockGate::setState(bool locked, bool covered) {
    if (locked == m_locked && covered == m_covered) return;
    m_locked = locked;
    m_covered = covered;
    Q_EMIT viewChanged();
}

} // namespace velorin
