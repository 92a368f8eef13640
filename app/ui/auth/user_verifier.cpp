/*
 * Adapts a `BiometricLock` to the lock screen's `UserVerifier` interface; `over` is the factory
 * that hands out the hidden adapter, which shares ownership of the lock.
 */
#include "ui/auth/user_verifier.h"

#include "core/security/biometric_lock.h"

namespace velorin {

namespace {

class BiometricUserVerifier : public UserVerifier {
public:
    explicit BiometricUserVerifier(std::shared_ptr<BiometricLock> lock) : m_lock(std::move(lock)) {}

    QCoro::Task<bool> canVerify() override {
        // The local reference lives in the coroutine frame and keeps the lock alive until the
        // awaited call ends, even if this verifier is destroyed meanwhile.
        auto lock = m_lock;
        auto can = co_await lock->canVerifyUser();
        co_return can;
    }

    QCoro::Task<bool> verify() override {
        auto lock = m_lock;
        auto verified = co_await lock->authenticate();
        co_return verified;
    }

    bool asksPassword() const override { return m_lock->checksPassword(); }

    QCoro::Task<bool> verifyPassword(QString password) override {
        auto lock = m_lock;
        auto verified = co_await lock->authenticateWithPassword(std::move(password));
        co_return verified;
    }

private:
    std::shared_ptr<BiometricLock> m_lock;
};

} // namespace

std::shared_ptr<UserVerifier> UserVerifier::over(std::shared_ptr<BiometricLock> lock) {
    return std::make_shared<BiometricUserVerifier>(std::move(lock));
}

} // namespace velorin
