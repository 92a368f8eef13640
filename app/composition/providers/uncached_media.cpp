/*
 * Each operation finishes as soon as it is awaited and ignores its arguments, so callers need no
 * special case.
 */
#include "composition/providers/uncached_media.h"

namespace velorin {

QCoro::Task<std::optional<QString>> UncachedMedia::cacheProfilePhoto(QString, QString) {
    co_return std::nullopt;
}

QCoro::Task<void> UncachedMedia::evictForMessage(QString) {
    co_return;
}

QCoro::Task<void> UncachedMedia::clearAll() {
    co_return;
}

} // namespace velorin
