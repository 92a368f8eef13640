#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

namespace velorin {

class BiometricLock;

// What the lock screen asks of the operating system's user verification.
class UserVerifier {
public:
    virtual ~UserVerifier() = default;

    // False when this computer has no way to verify the user at all (no
    // verifier, or it was switched off or removed).
    virtual QCoro::Task<bool> canVerify() = 0;
    // True when the user was verified; a failure or a cancel gives false.
    virtual QCoro::Task<bool> verify() = 0;
    // True where the user proves who they are with their login password,
    // typed into the lock screen's own field, instead of a system prompt.
    virtual bool asksPassword() const = 0;
    // True when `password` is the user's login password; a refusal or a
    // failure gives false.
    virtual QCoro::Task<bool> verifyPassword(QString password) = 0;

    // The platform's verification behind `BiometricLock`.
    static std::shared_ptr<UserVerifier> over(std::shared_ptr<BiometricLock> lock);
};

} // namespace velorin
