#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

namespace velorin {

class LocaleSource;

namespace platform {
class UserVerification;
}

// The operating system's verification of the user, for unlocking the app.
// Where the platform has none, the device is reported unsupported and
// verification gives false.
class BiometricLock {
public:
    // `verification` null: the platform has none.
    BiometricLock(std::shared_ptr<platform::UserVerification> verification, std::shared_ptr<const LocaleSource> locale);

    // True when the user was verified; every failure gives false, logged.
    QCoro::Task<bool> authenticate();
    // True when the device can verify the user with biometrics.
    QCoro::Task<bool> isDeviceSupported();
    // True when the device can verify the user in any way (a PIN counts),
    // which is what unlocking accepts; every failure gives false.
    QCoro::Task<bool> canVerifyUser();

    // The system checks the user's login password, which the program asks
    // for in its own window, instead of showing a prompt of its own.
    bool checksPassword() const;
    // True when `password` is the user's login password; a refusal and
    // every failure give false, failures logged.
    QCoro::Task<bool> authenticateWithPassword(QString password);

private:
    std::shared_ptr<platform::UserVerification> m_verification;
    std::shared_ptr<const LocaleSource> m_locale;
};

} // namespace velorin
