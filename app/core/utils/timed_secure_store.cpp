/*
 * Puts a time limit on secure-store calls while those for one key keep their order. Each method
 * wraps the store call in a closure, queues it under its key and passes the queued task to
 * `within`, which turns a throw into a failed result. The limit therefore also covers the wait
 * behind earlier calls on the same key.
 */
#include "core/utils/timed_secure_store.h"

#include "core/utils/async.h"
#include "core/utils/failure_description.h"

#include <exception>
#include <type_traits>

namespace velorin {

namespace {

using platform::SecureReadResult;
using platform::SecureWriteResult;

template <typename Result>
QCoro::Task<std::optional<Result>> within(QCoro::Task<Result> call, std::chrono::milliseconds limit) {
    std::exception_ptr error;
    try {
        auto result = co_await withTimeout(std::move(call), limit);
        co_return result;
    } catch (...) {
        error = std::current_exception();
    }
    // Chosen at compile time, since the two result types are built differently and only the
    // matching `co_return` would compile.
    if constexpr (std::is_same_v<Result, SecureReadResult>)
        co_return SecureReadResult{SecureReadResult::Status::Failed, {}, describeFailure(error)};
    else
        co_return SecureWriteResult{false, describeFailure(error)};
}

} // namespace

TimedSecureStore::TimedSecureStore(std::shared_ptr<platform::SecureStorage> store) : m_store(std::move(store)) {}

// Each call's closure holds the store, and the executor keeps the closure
// until the call has ended.
QCoro::Task<std::optional<SecureReadResult>> TimedSecureStore::read(QString key, std::chrono::milliseconds limit) {
    // Captures the store and the key by value and not `this`, so a call that outlasts its limit
    // does not depend on this object.
    std::function<QCoro::Task<SecureReadResult>()> call = [store = m_store, key] { return store->read(key); };
    auto ordered = m_order.run<SecureReadResult>(key, std::move(call));
    return within(std::move(ordered), limit);
}

QCoro::Task<std::optional<SecureWriteResult>> TimedSecureStore::write(QString key, QString value,
                                                                     std::chrono::milliseconds limit) {
    std::function<QCoro::Task<SecureWriteResult>()> call = [store = m_store, key, value] {
        return store->write(key, value);
    };
    auto ordered = m_order.run<SecureWriteResult>(key, std::move(call));
    return within(std::move(ordered), limit);
}

QCoro::Task<std::optional<SecureWriteResult>> TimedSecureStore::remove(QString key, std::chrono::milliseconds limit) {
    std::function<QCoro::Task<SecureWriteResult>()> call = [store = m_store, key] { return store->remove(key); };
    // Removals share the executor with reads and writes, so a removal made after a slow write of
    // the same key still runs after it.
    auto ordered = m_order.run<SecureWriteResult>(key, std::move(call));
    return within(std::move(ordered), limit);
}

} // namespace velorin
