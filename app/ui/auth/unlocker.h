#pragma once

#include <QObject>
#include <qcoro/qcorotask.h>

#include <memory>

namespace velorin {

class UserVerifier;

// What the lock screen decides: one verification at a time, and whether this
// computer can verify the user at all. Each attempt first asks that, so a
// verifier removed while the program runs is noticed at the next attempt.
class Unlocker : public QObject {
    Q_OBJECT
public:
    explicit Unlocker(std::shared_ptr<UserVerifier> verifier, QObject *parent = nullptr);
    ~Unlocker() override;

    // Nothing while an attempt runs.
    void tryUnlock();

    bool isBusy() const { return m_busy; }
    // The last attempt found no way to verify the user.
    bool cannotVerify() const { return m_cannotVerify; }

Q_SIGNALS:
    void changed();
    void unlocked();

private:
    QCoro::Task<void> attempt();

    std::shared_ptr<UserVerifier> m_verifier;
    bool m_busy = false;
    bool m_cannotVerify = false;
};

} // namespace velorin
