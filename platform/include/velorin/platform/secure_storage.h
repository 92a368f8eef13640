#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace velorin::platform {

struct SecureReadResult {
    enum class Status { Found, Absent, Failed };
    Status status = Status::Failed;
    QString value;
    QString error;

    bool found() const { return status == Status::Found; }
    bool absent() const { return status == Status::Absent; }
    bool failed() const { return status == Status::Failed; }
};

struct SecureWriteResult {
    bool ok = false;
    QString error;
};

// The operating system's store for secrets. Absent and failed are reported
// apart: a caller may only make a new secret when the store says "absent".
class SecureStorage {
public:
    static constexpr const char *kInterfaceName = "velorin.SecureStorage";
    virtual ~SecureStorage() = default;

    virtual QCoro::Task<SecureReadResult> read(QString key) = 0;
    virtual QCoro::Task<SecureWriteResult> write(QString key, QString value) = 0;
    // Deleting an absent key succeeds.
    virtual QCoro::Task<SecureWriteResult> remove(QString key) = 0;
};

} // namespace velorin::platform
