/*
 * Runs one unlock attempt at a time, through the system prompt or with a typed password. Both
 * entry points set the busy flag and start the same coroutine, which asks the verifier whether it
 * can verify at all, verifies, then stores the outcome and signals it. Refused passwords feed the
 * limit that makes later ones wait.
 */
#include "ui/auth/unlocker.h"

#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "ui/auth/user_verifier.h"

#include <QPointer>

namespace velorin {

Unlocker::Unlocker(std::shared_ptr<UserVerifier> verifier, std::shared_ptr<const Clock> clock,
                   WrongPasswordLimit::Timing limit, QObject *parent)
    : QObject(parent), m_verifier(std::move(verifier)), m_wrongTries(std::move(clock), limit) {}

Unlocker::Unlocker(std::shared_ptr<UserVerifier> verifier, QObject *parent)
    : Unlocker(std::move(verifier), Clock::system(), {}, parent) {}

Unlocker::~Unlocker() = default;

bool Unlocker::asksPassword() const {
    return m_verifier->asksPassword();
}

void Unlocker::tryUnlock() {
    if (m_busy) return;
    // Set before the coroutine starts, so a second call made while it is suspended returns at the
    // guard above.
    m_busy = true;
    Q_EMIT changed();
    detach(attempt(std::nullopt), "[Velorin biometric]");
}

void Unlocker::tryPassword(QString password) {
    if (m_busy || waitMs() > 0) return;
    m_busy = true;
    Q_EMIT changed();
    detach(attempt(std::move(password)), "[Velorin biometric]");
}

QCoro::Task<void> Unlocker::attempt(std::optional<QString> password) {
    QPointer self(this);
    // The verifier stays alive for this attempt even when the screen goes.
    auto verifier = m_verifier;
    bool canVerify = false;
    bool verified = false;
    try {
        auto can = co_await verifier->canVerify();
        canVerify = can;
        if (canVerify && self && password) {
            QString typed = std::move(*password);
            auto result = co_await verifier->verifyPassword(std::move(typed));
            verified = result;
        } else if (canVerify && self) {
            auto result = co_await verifier->verify();
            verified = result;
        }
    } catch (...) {
        // Counted as a failed verification: the screen stays and waits.
        verified = false;
    }
    // The object may have been destroyed during an await, and from here on members are touched.
    if (!self) co_return;
    m_cannotVerify = !canVerify;
    m_failed = !verified;
    // Moving the string out leaves the optional engaged, so it still tells a typed password from
    // the system prompt. When nothing can verify the user, no wrong try is counted.
    m_refused = password && canVerify && !verified;
    if (m_refused) m_wrongTries.wrongTry();
    if (verified) m_wrongTries.rightTry();
    m_busy = false;
    Q_EMIT changed();
    if (verified) Q_EMIT unlocked();
}

} // namespace velorin
