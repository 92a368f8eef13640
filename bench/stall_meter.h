#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace velorin::bench {

// The longest gap between two turns of a 1 ms timer on the thread's event
// loop, in ms.
class StallMeter {
public:
    StallMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longestNs = std::max(m_longestNs, m_clock.nsecsElapsed());
            m_clock.restart();
        });
    }
    void start() {
        m_longestNs = 0;
        m_clock.start();
        m_timer.start(1);
    }
    double stop() {
        m_timer.stop();
        return double(m_longestNs) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longestNs = 0;
};

// The anchor of the UI thread's timings: the worst gap of a bare 1 ms timer
// on an event loop with nothing else to do, over `span`. What a timing
// spends beyond it is the program's; up to it, the machine's scheduling.
inline double bareTimerWorstGapMs(std::chrono::milliseconds span) {
    StallMeter meter;
    meter.start();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < span.count()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return meter.stop();
}

} // namespace velorin::bench
