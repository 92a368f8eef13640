#pragma once

#include <chrono>

namespace velorin {

// The growing wait before each reconnect: the base delay, doubled with every
// attempt since the last successful open, within the bounds.
class ReconnectPolicy {
public:
    struct Delays {
        std::chrono::milliseconds base{5000};
        std::chrono::milliseconds minimum{1000};
        std::chrono::milliseconds maximum{60000};
    };

    explicit ReconnectPolicy(Delays delays);

    // The wait before the next attempt; counts the attempt.
    std::chrono::milliseconds nextDelay();
    // A connection opened: the next drop waits the base delay again.
    void reset() { m_attempts = 0; }
    long long attempts() const { return m_attempts; }

private:
    static constexpr int kMaxDoublings = 5;
    static constexpr long long kMaxCountedAttempts = 1000;

    Delays m_delays;
    long long m_attempts = 0;
};

} // namespace velorin
