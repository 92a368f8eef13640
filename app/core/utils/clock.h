#pragma once

#include <QDateTime>

#include <functional>

namespace velorin {

// The one source of "now" for the logic, so tests can set the time.
class Clock {
public:
    static QDateTime now();
    static qint64 nowMs();

    // Makes `now` answer from `msSinceEpoch`; an empty function restores the
    // system clock.
    static void setForTesting(std::function<qint64()> msSinceEpoch);
};

} // namespace velorin
