#pragma once

#include "core/utils/ui_timer.h"

#include <QList>

#include <chrono>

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

private:
    class Timer;
    friend class Timer;

    std::chrono::milliseconds m_now{0};
    QList<Timer *> m_timers;
};

} // namespace velorin::test
