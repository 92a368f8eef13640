#include "core/utils/timed_secure_store.h"

#include "core/utils/async.h"
#include "core/utils/failure_description.h"

#include <exception>

namespace velorin {

namespace {

// The store pointer rides in the frame, so a call that outlives its waiter
// still has its store.
QCoro::Task<platform::SecureReadResult> guardedRead(std::shared_ptr<platform::SecureStorage> store, QString key) {
    auto result = co_await store->read(std::move(key));
    co_return result;
}

QCoro::Task<platform::SecureWriteResult> guardedWrite(std::shared_ptr<platform::SecureStorage> store, QString key,
                                                      QString value) {
    auto result = co_await store->write(std::move(key), std::move(value));
    co_return result;
}

QCoro::Task<platform::SecureWriteResult> guardedRemove(std::shared_ptr<platform::SecureStorage> store, QString key) {
    auto result = co_await store->remove(std::move(key));
    co_return result;
}

} // namespace

QCoro::Task<std::optional<platform::SecureReadResult>> readSecure(std::shared_ptr<platform::SecureStorage> store,
                                                                 QString key, std::chrono::milliseconds limit) {
    std::exception_ptr error;
    try {
        auto result = co_await withTimeout(guardedRead(std::move(store), std::move(key)), limit);
        co_return result;
    } catch (...) {
        error = std::current_exception();
    }
    co_return platform::SecureReadResult{platform::SecureReadResult::Status::Failed, {}, describeFailure(error)};
}

QCoro::Task<std::optional<platform::SecureWriteResult>> writeSecure(std::shared_ptr<platform::SecureStorage> store,
                                                                   QString key, QString value,
                                                                   std::chrono::milliseconds limit) {
    std::exception_ptr error;
    try {
        auto result = co_await withTimeout(guardedWrite(std::move(store), std::move(key), std::move(value)), limit);
        co_return result;
    } catch (...) {
        error = std::current_exception();
    }
    co_return platform::SecureWriteResult{false, describeFailure(error)};
}

QCoro::Task<std::optional<platform::SecureWriteResult>> removeSecure(std::shared_ptr<platform::SecureStorage> store,
                                                                    QString key, std::chrono::milliseconds limit) {
    std::exception_ptr error;
    try {
        auto result = co_await withTimeout(guardedRemove(std::move(store), std::move(key)), limit);
        co_return result;
    } catch (...) {
        error = std::current_exception();
    }
    co_return platform::SecureWriteResult{false, describeFailure(error)};
}

} // namespace velorin
