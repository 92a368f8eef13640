#include "core/utils/clock.h"

namespace velorin {
namespace {
std::function<qint64()> &override() {
    static std::function<qint64()> source;
    return source;
}
} // namespace

QDateTime Clock::now() {
    return QDateTime::fromMSecsSinceEpoch(nowMs());
}

qint64 Clock::nowMs() {
    const auto &source = override();
    return source ? source() : QDateTime::currentMSecsSinceEpoch();
}

void Clock::setForTesting(std::function<qint64()> msSinceEpoch) {
    override() = std::move(msSinceEpoch);
}

} // namespace velorin
