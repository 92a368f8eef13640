/*
 * Folds the platform's verification results into plain yes or no answers. Each query answers false
 * when there is no verification object, so callers need no check of their own. Otherwise it awaits
 * the object, takes a result that is not ok as false, and reads the verdict from the value of one
 * that is ok. Nothing is cached: the platform is asked again on every call.
 */
#include "core/security/biometric_lock.h"

#include "core/utils/log.h"
#include "l10n/app_strings.h"

#include <velorin/platform/user_verification.h>

namespace velorin {

namespace {
constexpr const char *kTag = "[Velorin biometric]";
const QString kUnsupported = QStringLiteral("user verification is not supported on this platform");
} // namespace

BiometricLock::BiometricLock(std::shared_ptr<platform::UserVerification> verification,
                             std::shared_ptr<const LocaleSource> locale)
    : m_verification(std::move(verification)), m_locale(std::move(locale)) {}

QCoro::Task<bool> BiometricLock::authenticate() {
    const QString reason = m_locale->strings().tr2(QStringLiteral("Unlock Velorin with your fingerprint or face"),
                                                   QStringLiteral("Odemkni Velorin otiskem prstu nebo obličejem"));
    if (!m_verification) {
        logTagged(kTag) << "authenticate() failed:" << kUnsupported;
        co_return false;
    }
    auto options = platform::VerificationOptions{};
    auto result = co_await m_verification->authenticate(reason, options);
    if (!result.ok) {
        logTagged(kTag) << "authenticate() failed:" << result.error;
        co_return false;
    }
    // An ok result only means that the check ran; the verdict is its value, so a refused user
    // gives false here without a log line.
    co_return result.value.toBool();
}

QCoro::Task<bool> BiometricLock::isDeviceSupported() {
    if (!m_verification) co_return false;
    auto supported = co_await m_verification->isDeviceSupported();
    if (!supported.ok) {
        logTagged(kTag) << "isDeviceSupported check failed:" << supported.error;
        co_return false;
    }
    // Both questions must be answered yes: a device that verifies by PIN alone passes this one and
    // is stopped by the biometrics check below.
    if (!supported.value.toBool()) co_return false;
    auto biometrics = co_await m_verification->canCheckBiometrics();
    if (!biometrics.ok) {
        logTagged(kTag) << "isDeviceSupported check failed:" << biometrics.error;
        co_return false;
    }
    co_return biometrics.value.toBool();
}

QCoro::Task<bool> BiometricLock::canVerifyUser() {
    if (!m_verification) co_return false;
    auto supported = co_await m_verification->isDeviceSupported();
    // Unlike the checks above, a failed query is not logged here.
    co_return supported.ok && supported.value.toBool();
}

bool BiometricLock::checksPassword() const {
    return m_verification && m_verification->kind() == platform::VerificationKind::password;
}

QCoro::Task<bool> BiometricLock::authenticateWithPassword(QString password) {
    if (!checksPassword()) {
        logTagged(kTag) << "authenticate() failed:" << kUnsupported;
        co_return false;
    }
    // The local copy keeps the verification object alive while this coroutine is suspended; no
    // member is read after the wait.
    auto verification = m_verification;
    auto result = co_await verification->authenticateWithPassword(std::move(password));
    if (!result.ok) {
        logTagged(kTag) << "authenticate() failed:" << result.error;
        co_return false;
    }
    co_return result.value.toBool();
}

} // namespace velorin
