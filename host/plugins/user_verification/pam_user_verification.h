#pragma once

#include <velorin/platform/user_verification.h>

#include <QString>
#include <QStringList>

#include <optional>

namespace velorin::host {

// The user's own login password, checked through PAM for the user running the
// program. The program's own service is used where it is installed, else the
// system's login stack. The check runs off the UI thread: a module may wait
// seconds after a wrong password.
class PamUserVerification : public platform::UserVerification {
public:
    struct Services {
        // The folders PAM reads service files from.
        QStringList folders{QStringLiteral("/etc/pam.d"), QStringLiteral("/usr/lib/pam.d")};
        QString own = QStringLiteral("velorin");
        QString fallback = QStringLiteral("login");
    };

    PamUserVerification() = default;
    explicit PamUserVerification(Services services) : m_services(std::move(services)) {}

    // The service a check goes through; none when neither is installed.
    std::optional<QString> service() const;

    platform::VerificationKind kind() const override { return platform::VerificationKind::password; }
    // True where a service is installed and PAM starts a check with it.
    QCoro::Task<platform::MethodCallResult> isDeviceSupported() override;
    QCoro::Task<platform::MethodCallResult> canCheckBiometrics() override;
    // PAM has no prompt of its own here: the password is asked in the window.
    QCoro::Task<platform::MethodCallResult> authenticate(QString reason, platform::VerificationOptions options) override;
    QCoro::Task<platform::MethodCallResult> authenticateWithPassword(QString password) override;

private:
    Services m_services;
};

} // namespace velorin::host
