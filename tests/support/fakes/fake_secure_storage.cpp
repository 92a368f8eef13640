#include "support/fakes/fake_secure_storage.h"

#include "core/utils/async_event.h"

#include <qcoro/qcorotimer.h>

namespace velorin::test {

class FakeSecureStorage::CallGuard {
public:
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
}

void FakeSecureStorage::release() {
    if (m_gate) m_gate->set();
    m_gate.reset();
}

QCoro::Task<void> FakeSecureStorage::pause() {
    if (auto gate = m_gate) co_await gate->wait();
    if (delay.count() > 0) co_await QCoro::sleepFor(delay);
}

QCoro::Task<platform::SecureReadResult> FakeSecureStorage::read(QString key) {
    ++readCount;
    CallGuard guard(m_inFlight);
    co_await pause();
    using Status = platform::SecureReadResult::Status;
    if (failReads) co_return platform::SecureReadResult{Status::Failed, {}, QStringLiteral("store unavailable")};
    auto it = entries.find(key);
    if (it == entries.end()) co_return platform::SecureReadResult{Status::Absent, {}, {}};
    co_return platform::SecureReadResult{Status::Found, it.value(), {}};
}

QCoro::Task<platform::SecureWriteResult> FakeSecureStorage::write(QString key, QString value) {
    ++writeCount;
    CallGuard guard(m_inFlight);
    co_await pause();
    if (failWrites) co_return platform::SecureWriteResult{false, QStringLiteral("store unavailable")};
    entries[key] = value;
    co_return platform::SecureWriteResult{true, {}};
}

QCoro::Task<platform::SecureWriteResult> FakeSecureStorage::remove(QString key) {
    ++removeCount;
    CallGuard guard(m_inFlight);
    co_await pause();
    if (failRemoves) co_return platform::SecureWriteResult{false, QStringLiteral("store unavailable")};
    entries.remove(key);
    co_return platform::SecureWriteResult{true, {}};
}

} // namespace velorin::test
