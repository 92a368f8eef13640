/*
 * Answers each token request with an empty optional, without waiting.
 */
#include "plugins/auth/signed_out_auth_token_source.h"

namespace velorin::host {

QCoro::Task<std::optional<QString>> SignedOutAuthTokenSource::currentIdToken() {
    co_return std::nullopt;
}

} // namespace velorin::host
