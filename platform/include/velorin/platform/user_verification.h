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

// The operating system's verification of the user at the computer. Each call
// answers a bool value, or a failure with the platform's reason.
class UserVerification {
public:
    static constexpr const char *kInterfaceName = "velorin.UserVerification";
    virtual ~UserVerification() = default;

    // Whether the device can verify the user at all.
    virtual QCoro::Task<MethodCallResult> isDeviceSupported() = 0;
    virtual QCoro::Task<MethodCallResult> canCheckBiometrics() = 0;
    // True when the user was verified; false when the user cancelled.
    virtual QCoro::Task<MethodCallResult> authenticate(QString reason, VerificationOptions options) = 0;
};

} // namespace velorin::platform
