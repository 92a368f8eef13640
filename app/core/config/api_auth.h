#pragma once

#include "core/utils/timed_secure_store.h"

#include <QMap>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace velorin {

class Preferences;

namespace platform {
class AuthTokenSource;
}

// The authorisation header of every REST call: the signed-in user's ID token
// when one can be had, else the device token the server issued over the
// websocket, else no header. One instance serves the whole process.
class ApiAuth {
public:
    static constexpr const char *kDeviceTokenKey = "api_device_token";

    struct Timing {
        std::chrono::milliseconds idTokenLimit{5000};
        std::chrono::milliseconds secureReadLimit{2000};
        std::chrono::milliseconds secureWriteLimit{1000};
    };

    ApiAuth(std::shared_ptr<platform::AuthTokenSource> authTokenSource,
            std::shared_ptr<platform::SecureStorage> secureStorage, std::shared_ptr<Preferences> preferences);
    ApiAuth(std::shared_ptr<platform::AuthTokenSource> authTokenSource,
            std::shared_ptr<platform::SecureStorage> secureStorage, std::shared_ptr<Preferences> preferences,
            Timing timing);

    // {"Authorization": "Bearer <token>"}, or empty when there is no token.
    QCoro::Task<QMap<QString, QString>> headers();
    // None without a signed-in user; a failure or time-out is logged and
    // also gives none.
    QCoro::Task<std::optional<QString>> idToken();
    // The one way the signed-in user's ID token is fetched, for every caller
    // that sends it: none without a user. A failure, an empty answer or no
    // answer within `limit` is logged as `failureLine` followed by what went
    // wrong, and gives none.
    static QCoro::Task<std::optional<QString>> fetchIdToken(std::shared_ptr<platform::AuthTokenSource> source,
                                                            std::chrono::milliseconds limit, QString failureLine);

    // An empty text counts as none.
    void setDeviceToken(std::optional<QString> token);
    std::optional<QString> deviceToken() const { return m_deviceToken; }

    // The stored copy of the device token. A token an earlier version left in
    // the preferences moves into the secure store. A store failure or time-out
    // reads as no token.
    QCoro::Task<std::optional<QString>> readStoredDeviceToken();
    // Holds a token the server issued and keeps its stored copy.
    QCoro::Task<void> storeDeviceToken(QString token);
    // Drops the token and its stored copy.
    QCoro::Task<void> clearDeviceToken();

private:
    QCoro::Task<bool> writeStored(QString token);

    std::shared_ptr<platform::AuthTokenSource> m_authTokenSource;
    TimedSecureStore m_secureStore;
    std::shared_ptr<Preferences> m_preferences;
    Timing m_timing;
    std::optional<QString> m_deviceToken;
};

} // namespace velorin
