#pragma once

#include "method_channel.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace velorin::platform {

struct VerificationOptions {
    // The platform shows no error dialogs of its own.
    bool useErrorDialogs = false;
    // The request survives the window losing the foreground.
    bool stickyAuth = true;
    bool sensitiveTransaction = true;
    // False: the system's other methods (a PIN) count too.
    bool biometricOnly = false;
};

// How the system verifies the user: with a prompt of its own (a face, a
// fingerprint, a PIN), or by checking the user's login password, which the
// program asks for in its own window.
enum class VerificationKind { systemPrompt, password };

// The operating system's verification of the user at the computer. Each call
// answers a bool value, or a failure with the platform's reason.
class UserVerification {
public:
    static constexpr const char *kInterfaceName = "velorin.UserVerification";
    virtual ~UserVerification() = default;

    virtual VerificationKind kind() const = 0;
    // Whether the device can verify the user at all.
    virtual QCoro::Task<MethodCallResult> isDeviceSupported() = 0;
    virtual QCoro::Task<MethodCallResult> canCheckBiometrics() = 0;
    // The system's own prompt. True when the user was verified; false when
    // the user cancelled.
    virtual QCoro::Task<MethodCallResult> authenticate(QString reason, VerificationOptions options) = 0;
    // The password kind: true when `password` is the login password of the
    // user running the program, false when the system refused it; a failure
    // when it could not be checked. Nothing of it is kept afterwards.
    virtual QCoro::Task<MethodCallResult> authenticateWithPassword(QString password) = 0;
};

} // namespace velorin::platform
