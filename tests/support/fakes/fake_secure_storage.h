#pragma once

#include <velorin/platform/secure_storage.h>

#include <QMap>
#include <QString>

#include <chrono>
#include <memory>

namespace velorin {
class AsyncEvent;
}

namespace velorin::test {

// In memory. Calls can be made to fail, to take a while, or to wait until the
// test releases them.
class FakeSecureStorage : public platform::SecureStorage {
public:
    FakeSecureStorage();
    ~FakeSecureStorage() override;

    QCoro::Task<platform::SecureReadResult> read(QString key) override;
    QCoro::Task<platform::SecureWriteResult> write(QString key, QString value) override;
    QCoro::Task<platform::SecureWriteResult> remove(QString key) override;

    QMap<QString, QString> entries;
    bool failReads = false;
    bool failWrites = false;
    bool failRemoves = false;
    std::chrono::milliseconds delay{0};
    int readCount = 0;
    int writeCount = 0;
    int removeCount = 0;

    // Every call from now on waits until `release`.
    void hold();
    void release();

    // Calls that have started and not yet answered. A test that leaves some
    // waiting drains them before it ends, so no suspended call outlives it.
    int inFlight() const { return m_inFlight; }

private:
    class CallGuard;
    QCoro::Task<void> pause();

    int m_inFlight = 0;

    std::shared_ptr<AsyncEvent> m_gate;
};

} // namespace velorin::test
