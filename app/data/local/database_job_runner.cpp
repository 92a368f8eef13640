/*
 * Turns the callback of submit into an awaitable that rethrows the job's failure.
 */
#include "data/local/database_job_runner.h"

#include "core/utils/async_event.h"

namespace velorin {

QCoro::Task<void> DatabaseJobRunner::execute(Job job) {
    struct Outcome {
        AsyncEvent done;
        std::exception_ptr error;
    };
    // Shared with the callback, so it stays valid even if this coroutine is destroyed first.
    auto outcome = std::make_shared<Outcome>();
    submit(std::move(job), this, [outcome](std::exception_ptr error) {
        outcome->error = error;
        outcome->done.set();
    });
    co_await outcome->done.wait();
    if (outcome->error) std::rethrow_exception(outcome->error);
}

} // namespace velorin
