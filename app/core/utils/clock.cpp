/*
 * Derives `now()` from the virtual `nowMs()`, so overriding that one method shifts both.
 */
#include "core/utils/clock.h"

namespace velorin {

Clock::~Clock() = default;

qint64 Clock::nowMs() const {
    return QDateTime::currentMSecsSinceEpoch();
}

QDateTime Clock::now() const {
    return QDateTime::fromMSecsSinceEpoch(nowMs());
}

std::shared_ptr<const Clock> Clock::system() {
    // Created on the first call.
    static const auto clock = std::make_shared<const Clock>();
    return clock;
}

} // namespace velorin
