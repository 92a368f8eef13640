#pragma once

#include "core/config/server_endpoint.h"
#include "core/utils/http_client.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace velorin {

class ApiAuth;
class Clock;

// A user's public profile as the server gives it.
struct ProfileInfo {
    std::optional<QString> photoUrl;
    // Base64 of the identity public key.
    std::optional<QString> publicKey;
    std::optional<QString> name;
};

// Asks the server for a user's public profile ("/api/photo"). Never fails:
// no usable answer gives none, and a failure is logged.
class ProfileFetcher {
public:
    // Connect 15 s; the answer may pause at most 30 s and is at most 1 MiB.
    static HttpClient::Limits defaultLimits();

    ProfileFetcher(std::shared_ptr<HttpClient> http, ServerEndpoint endpoint, std::shared_ptr<ApiAuth> auth,
                   std::shared_ptr<const Clock> clock);

    // The photo URL carries the time of the fetch ("?t=<ms>"), so every fetch
    // names the photo anew and the profile photo cache takes the new one.
    QCoro::Task<std::optional<ProfileInfo>> fetchProfile(QString phone);

private:
    std::shared_ptr<HttpClient> m_http;
    ServerEndpoint m_endpoint;
    std::shared_ptr<ApiAuth> m_auth;
    std::shared_ptr<const Clock> m_clock;
};

} // namespace velorin
