#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace velorin::platform {

// The sign-in service of the account: whether a user is signed in and that
// user's current ID token.
class AuthTokenSource {
public:
    static constexpr const char *kInterfaceName = "velorin.AuthTokenSource";
    virtual ~AuthTokenSource() = default;

    virtual bool isSignedIn() const = 0;
    // None when nobody is signed in or the token could not be had.
    virtual QCoro::Task<std::optional<QString>> currentIdToken() = 0;
};

} // namespace velorin::platform
