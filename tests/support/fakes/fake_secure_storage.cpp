/*
 * Answers reads, writes and removals from an in-memory map. A call raises its counter, picks up
 * the current gate, waits on that gate and then for the set delay, and only then looks at the
 * failure flag and the map. A test can therefore change the outcome while a call is suspended.
 */
#include "support/fakes/fake_secure_storage.h"

#include "core/utils/async_event.h"

#include <qcoro/qcorotimer.h>

namespace velorin::test {

class FakeSecureStorage::CallGuard {
public:
    // Lives in the coroutine's frame, so the count drops on each way out, whether a co_return or
    // an exception.
    explicit CallGuard(int &counter) : m_counter(counter) { ++m_counter; }
    ~CallGuard() { --m_counter; }
    CallGuard(const CallGuard &) = delete;
    CallGuard &operator=(const CallGuard &) = delete;

private:
    int &m_counter;
};

FakeSecureStorage::FakeSecureStorage() = default;
FakeSecureStorage::~FakeSecureStorage() = default;

void FakeSecureStorage::hold() {
    m_gate = std::make_shared<AsyncEvent>();
    m_gateWritesOnly = false;
    m_gatedKey.reset();
}

void FakeSecureStorage::holdWrites(std::optional<QString> key) {
    m_gate = std::make_shared<AsyncEvent>();
    m_gateWritesOnly = true;
    m_gatedKey = std::move(key);
}

void FakeSecureStorage::release() {
    if (m_gate) m_gate->set();
    // Waiting calls own a share of the gate, so dropping it here only lets later calls straight
    // through.
    m_gate.reset();
}

std::shared_ptr<AsyncEvent> FakeSecureStorage::gateFor(bool isWrite, const QString &key) const {
    if (!m_gate) return nullptr;
    // After holdWrites("a"), a write of "a" gets the gate, while a write of "b" or a read of "a"
    // gets null. Removals pass isWrite as false, so only hold stops them.
    if (m_gateWritesOnly && (!isWrite || (m_gatedKey && *m_gatedKey != key))) return nullptr;
    return m_gate;
}

QCoro::Task<void> FakeSecureStorage::pause(std::shared_ptr<AsyncEvent> gate) {
    if (gate) co_await gate->wait();
    if (delay.count() > 0) co_await QCoro::sleepFor(delay);
}

QCoro::Task<platform::SecureReadResult> FakeSecureStorage::read(QString key) {
    ++readCount;
    CallGuard guard(m_inFlight);
    // Chosen before the first suspension: the hold in force when the call is made decides, not one
    // set later.
    auto gate = gateFor(false, key);
    co_await pause(std::move(gate));
    using Status = platform::SecureReadResult::Status;
    if (failReads) co_return platform::SecureReadResult{Status::Failed, {}, QStringLiteral("store unavailable")};
    auto it = entries.find(key);
    if (it == entries.end()) co_return platform::SecureReadResult{Status::Absent, {}, {}};
    co_return platform::SecureReadResult{Status::Found, it.value(), {}};
}

QCoro::Task<platform::SecureWriteResult> FakeSecureStorage::write(QString key, QString value) {
    ++writeCount;
    CallGuard guard(m_inFlight);
    auto gate = gateFor(true, key);
    co_await pause(std::move(gate));
    if (failWrites) co_return platform::SecureWriteResult{false, QStringLiteral("store unavailable")};
    entries[key] = value;
    co_return platform::SecureWriteResult{true, {}};
}

QCoro::Task<platform::SecureWriteResult> FakeSecureStorage::remove(QString key) {
    ++removeCount;
    CallGuard guard(m_inFlight);
    auto gate = gateFor(false, key);
    co_await pause(std::move(gate));
    if (failRemoves) co_return platform::SecureWriteResult{false, QStringLiteral("store unavailable")};
    entries.remove(key);
    co_return platform::SecureWriteResult{true, {}};
}

} // namespace velorin::test
