#include "ui/auth/unlocker.h"

#include "core/utils/async.h"
#include "ui/auth/user_verifier.h"

#include <QPointer>

namespace velorin {

Unlocker::Unlocker(std::shared_ptr<UserVerifier> verifier, QObject *parent)
    : QObject(parent), m_verifier(std::move(verifier)) {}

Unlocker::~Unlocker() = default;

void Unlocker::tryUnlock() {
    if (m_busy) return;
    m_busy = true;
    Q_EMIT changed();
    detach(attempt(), "[Velorin biometric]");
}

QCoro::Task<void> Unlocker::attempt() {
    QPointer self(this);
    // The verifier stays alive for this attempt even when the screen goes.
    auto verifier = m_verifier;
    bool canVerify = false;
    bool verified = false;
    try {
        auto can = co_await verifier->canVerify();
        canVerify = can;
        if (canVerify && self) {
            auto result = co_await verifier->verify();
            verified = result;
        }
    } catch (...) {
        // Counted as a failed verification: the screen stays and waits.
        verified = false;
    }
    if (!self) co_return;
    m_cannotVerify = !canVerify;
    m_busy = false;
    Q_EMIT changed();
    if (verified) Q_EMIT unlocked();
}

} // namespace velorin
