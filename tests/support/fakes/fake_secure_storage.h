#pragma once

#include <velorin/platform/secure_storage.h>

#include <QMap>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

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
    // Only writes from now on wait until `release`, those of `key` alone
    // when one is given; everything else answers as usual. Lets a test make
    // a write land after calls made later.
    void holdWrites(std::optional<QString> key = std::nullopt);
    void release();

    // Calls that have started and not yet answered. A test that leaves some
    // waiting drains them before it ends, so no suspended call outlives it.
    int inFlight() const { return m_inFlight; }

private:
    class CallGuard;
    QCoro::Task<void> pause(std::shared_ptr<AsyncEvent> gate);
    std::shared_ptr<AsyncEvent> gateFor(bool isWrite, const QString &key) const;

    int m_inFlight = 0;

    std::shared_ptr<AsyncEvent> m_gate;
    bool m_gateWritesOnly = false;
    std::optional<QString> m_gatedKey;
};

} // namespace velorin::test
