#pragma once

#include <velorin/platform/secure_storage.h>

namespace velorin::host {

// Secrets in the desktop's Secret Service. When no service answers, every
// call fails with its reason; nothing is ever written anywhere in the clear.
class KeychainSecureStorage : public platform::SecureStorage {
public:
    explicit KeychainSecureStorage(QString service = QStringLiteral("Velorin"));

    QCoro::Task<platform::SecureReadResult> read(QString key) override;
    QCoro::Task<platform::SecureWriteResult> write(QString key, QString value) override;
    QCoro::Task<platform::SecureWriteResult> remove(QString key) override;

private:
    QString m_service;
};

} // namespace velorin::host
