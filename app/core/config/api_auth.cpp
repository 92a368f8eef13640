#include "core/config/api_auth.h"

#include "core/utils/async.h"
#include "core/utils/log.h"
#include "core/utils/preferences.h"

#include <velorin/platform/auth_token_source.h>
#include <velorin/platform/secure_storage.h>

namespace velorin {

namespace {
constexpr const char *kTag = "[Velorin auth]";

QString deviceTokenKey() {
    return QString::fromLatin1(ApiAuth::kDeviceTokenKey);
}

// None when the store failed or did not answer in time.
QCoro::Task<std::optional<platform::SecureReadResult>> readEntry(std::shared_ptr<platform::SecureStorage> storage,
                                                                 std::chrono::milliseconds limit) {
    try {
        auto read = co_await withTimeout(storage->read(deviceTokenKey()), limit);
        if (read && read->failed()) co_return std::nullopt;
        co_return read;
    } catch (...) {
    }
    co_return std::nullopt;
}
} // namespace

ApiAuth::ApiAuth(std::shared_ptr<platform::AuthTokenSource> authTokenSource,
                 std::shared_ptr<platform::SecureStorage> secureStorage, std::shared_ptr<Preferences> preferences)
    : ApiAuth(std::move(authTokenSource), std::move(secureStorage), std::move(preferences), Timing{}) {}

ApiAuth::ApiAuth(std::shared_ptr<platform::AuthTokenSource> authTokenSource,
                 std::shared_ptr<platform::SecureStorage> secureStorage, std::shared_ptr<Preferences> preferences,
                 Timing timing)
    : m_authTokenSource(std::move(authTokenSource)),
      m_secureStorage(std::move(secureStorage)),
      m_preferences(std::move(preferences)),
      m_timing(timing) {}

QCoro::Task<QMap<QString, QString>> ApiAuth::headers() {
    auto token = co_await idToken();
    if (!token) token = m_deviceToken;
    QMap<QString, QString> result;
    if (token) result.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
    co_return result;
}

QCoro::Task<std::optional<QString>> ApiAuth::idToken() {
    auto source = m_authTokenSource;
    if (!source || !source->isSignedIn()) co_return std::nullopt;
    try {
        auto token = co_await withTimeout(source->currentIdToken(), m_timing.idTokenLimit);
        if (!token) {
            logTagged(kTag) << "Could not get an ID token: timed out";
            co_return std::nullopt;
        }
        if (!*token || (*token)->isEmpty()) {
            logTagged(kTag) << "Could not get an ID token: none was given";
            co_return std::nullopt;
        }
        co_return **token;
    } catch (const std::exception &e) {
        logTagged(kTag) << "Could not get an ID token:" << e.what();
    } catch (...) {
        logTagged(kTag) << "Could not get an ID token: unknown error";
    }
    co_return std::nullopt;
}

void ApiAuth::setDeviceToken(std::optional<QString> token) {
    if (token && token->isEmpty()) token.reset();
    m_deviceToken = std::move(token);
}

QCoro::Task<std::optional<QString>> ApiAuth::readStoredDeviceToken() {
    auto preferences = m_preferences;
    auto read = co_await readEntry(m_secureStorage, m_timing.secureReadLimit);
    if (!read) co_return std::nullopt;
    if (read->found()) co_return read->value.isEmpty() ? std::nullopt : std::optional<QString>(read->value);

    // A token must not stay in the clear, so the old copy goes even when the
    // secure write fails: the server issues a new one at the next registration.
    auto legacy = preferences ? preferences->getString(deviceTokenKey()) : std::nullopt;
    if (!legacy) co_return std::nullopt;
    preferences->remove(deviceTokenKey());
    auto removed = co_await preferences->flush();
    if (!removed) logTagged(kTag) << "Could not save the preferences without the old device token";
    if (legacy->isEmpty()) co_return std::nullopt;
    auto written = co_await writeStored(*legacy);
    if (!written) logTagged(kTag) << "Could not move the device token into the secure store";
    co_return legacy;
}

QCoro::Task<void> ApiAuth::storeDeviceToken(QString token) {
    setDeviceToken(token);
    if (token.isEmpty()) co_return;
    auto written = co_await writeStored(token);
    if (!written) logTagged(kTag) << "Could not store the device token";
}

QCoro::Task<void> ApiAuth::clearDeviceToken() {
    m_deviceToken.reset();
    auto storage = m_secureStorage;
    try {
        auto removed = co_await withTimeout(storage->remove(deviceTokenKey()), m_timing.secureWriteLimit);
        if (!removed || !removed->ok) logTagged(kTag) << "Could not remove the stored device token";
    } catch (...) {
        logTagged(kTag) << "Could not remove the stored device token";
    }
}

QCoro::Task<bool> ApiAuth::writeStored(QString token) {
    auto storage = m_secureStorage;
    try {
        auto written = co_await withTimeout(storage->write(deviceTokenKey(), token), m_timing.secureWriteLimit);
        co_return written && written->ok;
    } catch (...) {
        co_return false;
    }
}

} // namespace velorin
