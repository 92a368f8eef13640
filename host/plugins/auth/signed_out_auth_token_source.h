#pragma once

#include <velorin/platform/auth_token_source.h>

namespace velorin::host {

// The desktop build has no account sign-in service: nobody is signed in, so
// REST calls fall back to the device token.
class SignedOutAuthTokenSource : public platform::AuthTokenSource {
public:
    bool isSignedIn() const override { return false; }
    QCoro::Task<std::optional<QString>> currentIdToken() override;
};

} // namespace velorin::host
