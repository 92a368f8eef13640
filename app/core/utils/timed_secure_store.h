#pragma once

#include "core/utils/keyed_serial_executor.h"

#include <velorin/platform/secure_storage.h>

#include <chrono>
#include <memory>
#include <optional>

namespace velorin {

// Secure-store calls awaited with a time limit. None means the limit passed;
// the call itself runs on and keeps the store alive until it ends. Calls on
// one entry reach the store one after another, in the order they were made,
// also when an earlier caller stopped waiting: a late write never lands
// after a later write or delete of the same entry. A store that throws
// answers Failed with the error. Copies share the store and the order.
class TimedSecureStore {
public:
    explicit TimedSecureStore(std::shared_ptr<platform::SecureStorage> store);

    QCoro::Task<std::optional<platform::SecureReadResult>> read(QString key, std::chrono::milliseconds limit);
    QCoro::Task<std::optional<platform::SecureWriteResult>> write(QString key, QString value,
                                                                 std::chrono::milliseconds limit);
    QCoro::Task<std::optional<platform::SecureWriteResult>> remove(QString key, std::chrono::milliseconds limit);

private:
    std::shared_ptr<platform::SecureStorage> m_store;
    KeyedSerialExecutor m_order;
};

} // namespace velorin
