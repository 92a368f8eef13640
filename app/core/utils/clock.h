#pragma once

#include <QDateTime>

#include <memory>

namespace velorin {

// Where "now" comes from. An owner hands its services a clock, the system's
// unless it chooses another (tests do); nothing reads the time any other way.
class Clock {
public:
    virtual ~Clock();

    virtual qint64 nowMs() const;
    QDateTime now() const;

    // The system's clock, one immutable instance shared by every default.
    static std::shared_ptr<const Clock> system();
};

} // namespace velorin
