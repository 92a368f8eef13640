#pragma once

#include "core/utils/clock.h"
#include "core/utils/ui_timer.h"

#include <QList>

#include <chrono>
#include <memory>
#include <optional>

namespace velorin::test {

// Timers that fire only when the test moves time on, in the order they fall
// due, each at its own moment.
class ManualTimers {
public:
    ManualTimers() = default;
    ManualTimers(const ManualTimers &) = delete;
    ManualTimers &operator=(const ManualTimers &) = delete;
    ~ManualTimers();

    UiTimerSource source();
    void advance(std::chrono::milliseconds by);
    std::chrono::milliseconds now() const { return m_now; }
    // How many timers are running.
    int running() const;
    // The moment the next running timer falls due, or none.
    std::optional<std::chrono::milliseconds> nextDue() const;
    // A clock that reads `startMs` plus the time moved on so far; it must not
    // outlive these timers.
    std::shared_ptr<const Clock> clock(qint64 startMs);

private:
    class Timer;
    friend class Timer;

    std::chrono::milliseconds m_now{0};
    QList<Timer *> m_timers;
};

} // namespace velorin::test
