/*
 * Compares times strictly, counting two absent or two invalid values as equal.
 */
#include "core/utils/date_time.h"

namespace velorin {

bool sameDateTime(const QDateTime &a, const QDateTime &b) {
    if (!a.isValid() || !b.isValid()) return a.isValid() == b.isValid();
    // 12:00 UTC and 14:00 at +02:00 are one instant, yet differ here.
    return a == b && a.timeSpec() == b.timeSpec() && a.offsetFromUtc() == b.offsetFromUtc();
}

bool sameDateTime(const std::optional<QDateTime> &a, const std::optional<QDateTime> &b) {
    if (!a || !b) return a.has_value() == b.has_value();
    return sameDateTime(*a, *b);
}

} // namespace velorin
