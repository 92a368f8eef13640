#include "core/utils/async.h"

#include "core/utils/failure_description.h"
#include "core/utils/log.h"

namespace velorin::detail {

void logDetachedFailure(const char *tag, const std::exception_ptr &error) {
    logTagged(tag) << "failed:" << describeFailure(error);
}

QCoro::Task<void> holdWhile(std::shared_ptr<const void> owner, QCoro::Task<void> work) {
    co_await work;
    owner.reset();
}

QCoro::Task<void> guardDetached(QCoro::Task<void> work, const char *tag) {
    try {
        co_await work;
    } catch (...) {
        logDetachedFailure(tag, std::current_exception());
    }
}

} // namespace velorin::detail
