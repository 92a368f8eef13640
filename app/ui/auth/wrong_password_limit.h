#pragma once

#include <QtGlobal>

#include <chrono>
#include <memory>
#include <vector>

namespace velorin {

class Clock;

// Slows down guessing at the lock: the fifth wrong password within a minute
// makes the next try wait 30 s. A right password, or the end of the wait,
// starts the count afresh.
class WrongPasswordLimit {
public:
    struct Timing {
        int tries = 5;
        std::chrono::milliseconds within{60000};
        std::chrono::milliseconds wait{30000};
    };

    WrongPasswordLimit(std::shared_ptr<const Clock> clock, Timing timing);

    // How long until the next try may run; 0 when it may now.
    qint64 waitMs() const;
    void wrongTry();
    void rightTry();

private:
    std::shared_ptr<const Clock> m_clock;
    Timing m_timing;
    std::vector<qint64> m_wrongAtMs;
    qint64 m_waitUntilMs = 0;
};

} // namespace velorin
