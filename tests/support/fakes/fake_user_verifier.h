#pragma once

#include "core/utils/async_event.h"
#include "ui/auth/user_verifier.h"

namespace velorin::test {

// A verifier whose answers the test sets; with `holdVerification` each
// verification waits until the test calls `release`.
class FakeUserVerifier : public UserVerifier {
public:
    QCoro::Task<bool> canVerify() override;
    QCoro::Task<bool> verify() override;

    void release() { m_release.set(); }

    bool available = true;
    bool verifies = true;
    bool holdVerification = false;
    int verifyCalls = 0;

private:
    AsyncEvent m_release;
};

} // namespace velorin::test
