#include "core/utils/async.h"

#include "core/utils/log.h"

namespace velorin::detail {

void logDetachedFailure(const char *tag, const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        logTagged(tag) << "failed:" << e.what();
    } catch (...) {
        logTagged(tag) << "failed with an unknown error";
    }
}

QCoro::Task<void> guardDetached(QCoro::Task<void> work, const char *tag) {
    try {
        co_await work;
    } catch (...) {
        logDetachedFailure(tag, std::current_exception());
    }
}

} // namespace velorin::detail
