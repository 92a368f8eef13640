#pragma once

#include "core/utils/async_event.h"
#include "ui/auth/user_verifier.h"

#include <QStringList>

#include <optional>

namespace velorin::test {

// A verifier whose answers the test sets; with `holdVerification` each
// verification waits until the test calls `release`.
class FakeUserVerifier : public UserVerifier {
public:
    QCoro::Task<bool> canVerify() override;
    QCoro::Task<bool> verify() override;
    bool asksPassword() const override { return password.has_value(); }
    QCoro::Task<bool> verifyPassword(QString tried) override;

    void release() { m_release.set(); }

    bool available = true;
    bool verifies = true;
    bool holdVerification = false;
    int verifyCalls = 0;
    // Set: the verifier asks for this password.
    std::optional<QString> password;
    QStringList passwordsTried;

private:
    AsyncEvent m_release;
};

} // namespace velorin::test
