#pragma once

#include "ui/auth/wrong_password_limit.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace velorin {

class Clock;
class UserVerifier;

// What the lock screen decides: one verification at a time, and whether this
// computer can verify the user at all. Each attempt first asks that, so a
// verifier removed while the program runs is noticed at the next attempt.
// Where the user types their password, a wrong one is refused, and after
// too many in a short time the next try waits.
class Unlocker : public QObject {
    Q_OBJECT
public:
    Unlocker(std::shared_ptr<UserVerifier> verifier, std::shared_ptr<const Clock> clock,
             WrongPasswordLimit::Timing limit = {}, QObject *parent = nullptr);
    explicit Unlocker(std::shared_ptr<UserVerifier> verifier, QObject *parent = nullptr);
    ~Unlocker() override;

    bool asksPassword() const;
    // The system's own prompt. Nothing while an attempt runs.
    void tryUnlock();
    // The typed password. Nothing while an attempt runs or the wrong tries
    // make it wait.
    void tryPassword(QString password);

    bool isBusy() const { return m_busy; }
    // The last attempt found no way to verify the user.
    bool cannotVerify() const { return m_cannotVerify; }
    // The last attempt did not unlock: refused, cancelled, failed, or
    // nothing could verify the user.
    bool failed() const { return m_failed; }
    // The last password tried was refused.
    bool wasRefused() const { return m_refused; }
    // How long until the next password may be tried; 0 when it may now.
    qint64 waitMs() const { return m_wrongTries.waitMs(); }

Q_SIGNALS:
    void changed();
    void unlocked();

private:
    QCoro::Task<void> attempt(std::optional<QString> password);

    std::shared_ptr<UserVerifier> m_verifier;
    WrongPasswordLimit m_wrongTries;
    bool m_busy = false;
    bool m_cannotVerify = false;
    bool m_failed = false;
    bool m_refused = false;
};

} // namespace velorin
