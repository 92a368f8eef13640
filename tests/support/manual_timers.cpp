/*
 * Keeps a virtual time that moves only through `advance`, and a list of the timers handed out by
 * `source`. The timers belong to their callers and enter and leave the list themselves. `advance`
 * sets the time to the earliest due moment and then fires that timer, so a callback reads its own
 * due time and may start, stop or destroy timers.
 */
#include "support/manual_timers.h"

#include <algorithm>
#include <optional>

namespace velorin::test {

class ManualTimers::Timer : public UiTimer {
public:
    Timer(ManualTimers &owner, std::function<void()> onTimeout) : m_owner(&owner), m_onTimeout(std::move(onTimeout)) {
        m_owner->m_timers.append(this);
    }
    ~Timer() override {
        if (m_owner) m_owner->m_timers.removeAll(this);
    }

    void start(std::chrono::milliseconds interval, bool repeating) override {
        m_interval = interval;
        m_repeating = repeating;
        // Counts from the virtual time and replaces an earlier due moment: started at 100 with an
        // interval of 50, the timer is due at 150.
        m_due = (m_owner ? m_owner->m_now : std::chrono::milliseconds(0)) + interval;
    }
    void stop() override { m_due.reset(); }
    bool isActive() const override { return m_due.has_value(); }

    std::optional<std::chrono::milliseconds> due() const { return m_due; }
    void fire() {
        // The next moment is settled before the callback runs, so a `stop` or `start` made inside
        // the callback has the last word. It is reckoned from the due moment, so repeats do not
        // drift.
        if (m_repeating)
            m_due = *m_due + m_interval;
        else
            m_due.reset();
        // The callback may destroy this timer.
        const auto onTimeout = m_onTimeout;
        onTimeout();
    }
    void forgetOwner() { m_owner = nullptr; }

private:
    ManualTimers *m_owner;
    std::function<void()> m_onTimeout;
    std::chrono::milliseconds m_interval{0};
    bool m_repeating = false;
    std::optional<std::chrono::milliseconds> m_due;
};

ManualTimers::~ManualTimers() {
    // Timers may outlive this object; without this their destructors would reach into a destroyed
    // list.
    for (Timer *timer : m_timers) timer->forgetOwner();
}

UiTimerSource ManualTimers::source() {
    return [this](std::function<void()> onTimeout) -> std::unique_ptr<UiTimer> {
        return std::make_unique<Timer>(*this, std::move(onTimeout));
    };
}

void ManualTimers::advance(std::chrono::milliseconds by) {
    const auto target = m_now + by;
    // The list is searched afresh each round because a callback may have changed it. A 30 ms
    // repeating timer started at 0 fires at 30, 60 and 90 during `advance(100)`; its next moment,
    // 120, lies past the target.
    for (;;) {
        Timer *next = nullptr;
        for (Timer *timer : m_timers) {
            const auto due = timer->due();
            // The strict comparison lets the timer created first win when two fall due together.
            if (due && *due <= target && (!next || *due < *next->due())) next = timer;
        }
        if (!next) break;
        m_now = *next->due();
        next->fire();
    }
    // Covers the rest of the span after the last firing, or all of it when nothing was due.
    m_now = target;
}

int ManualTimers::running() const {
    return int(std::count_if(m_timers.begin(), m_timers.end(), [](const Timer *timer) { return timer->isActive(); }));
}

std::optional<std::chrono::milliseconds> ManualTimers::nextDue() const {
    std::optional<std::chrono::milliseconds> next;
    for (const Timer *timer : m_timers)
        if (const auto due = timer->due(); due && (!next || *due < *next)) next = due;
    return next;
}

namespace {

// Stores no time of its own: each reading adds the timers' current virtual time to the start, so
// it also moves during callbacks.
class FollowingClock : public Clock {
public:
    FollowingClock(const ManualTimers &timers, qint64 startMs) : m_timers(timers), m_startMs(startMs) {}
    qint64 nowMs() const override { return m_startMs + m_timers.now().count(); }

private:
    const ManualTimers &m_timers;
    qint64 m_startMs;
};

} // namespace

std::shared_ptr<const Clock> ManualTimers::clock(qint64 startMs) {
    return std::make_shared<FollowingClock>(*this, startMs);
}

} // namespace velorin::test
