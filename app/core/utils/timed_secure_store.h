#pragma once

#include <velorin/platform/secure_storage.h>

#include <chrono>
#include <memory>
#include <optional>

namespace velorin {

// Secure-store calls awaited with a time limit. None means the limit passed;
// the call itself runs on and keeps the store alive until it ends. A store
// that throws answers Failed with the error.
QCoro::Task<std::optional<platform::SecureReadResult>> readSecure(std::shared_ptr<platform::SecureStorage> store,
                                                                 QString key, std::chrono::milliseconds limit);
QCoro::Task<std::optional<platform::SecureWriteResult>> writeSecure(std::shared_ptr<platform::SecureStorage> store,
                                                                   QString key, QString value,
                                                                   std::chrono::milliseconds limit);
QCoro::Task<std::optional<platform::SecureWriteResult>> removeSecure(std::shared_ptr<platform::SecureStorage> store,
                                                                    QString key, std::chrono::milliseconds limit);

} // namespace velorin
