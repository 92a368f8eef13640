#pragma once

#include "core/utils/clock.h"

namespace velorin::test {

// A clock that stands still until the test moves it.
class ManualClock : public Clock {
public:
    explicit ManualClock(qint64 ms) : m_ms(ms) {}
    qint64 nowMs() const override { return m_ms; }
    void set(qint64 ms) { m_ms = ms; }
    void advance(qint64 ms) { m_ms += ms; }

private:
    qint64 m_ms;
};

} // namespace velorin::test
