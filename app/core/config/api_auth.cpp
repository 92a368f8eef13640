/*
 * Supplies the authorization header for requests and keeps the device token behind it. A signed-in
 * user's ID token is preferred, and the device token held in memory is the fallback. That token
 * lives in the secure store, and reading it also moves an older copy out of the preferences.
 * Reading only returns the token; it takes effect in the headers once it is passed to
 * setDeviceToken. Failures of the token source and the store end as an absent token or a log line.
 */
#include "core/config/api_auth.h"

#include "core/utils/async.h"
#include "core/utils/failure_description.h"
#include "core/utils/log.h"
#include "core/utils/preferences.h"

#include <velorin/platform/auth_token_source.h>

namespace velorin {

namespace {
constexpr const char *kTag = "[Velorin auth]";

QString deviceTokenKey() {
    return QString::fromLatin1(ApiAuth::kDeviceTokenKey);
}

} // namespace

ApiAuth::ApiAuth(std::shared_ptr<platform::AuthTokenSource> authTokenSource,
                 std::shared_ptr<platform::SecureStorage> secureStorage, std::shared_ptr<Preferences> preferences)
    : ApiAuth(std::move(authTokenSource), std::move(secureStorage), std::move(preferences), Timing{}) {}

ApiAuth::ApiAuth(std::shared_ptr<platform::AuthTokenSource> authTokenSource,
                 std::shared_ptr<platform::SecureStorage> secureStorage, std::shared_ptr<Preferences> preferences,
                 Timing timing)
    : m_authTokenSource(std::move(authTokenSource)),
      m_secureStore(std::move(secureStorage)),
      m_preferences(std::move(preferences)),
      m_timing(timing) {}

QCoro::Task<QMap<QString, QString>> ApiAuth::headers() {
    auto token = co_await idToken();
    // Read after the wait, so a device token set or cleared in the meantime counts. With neither
    // token the map stays empty.
    if (!token) token = m_deviceToken;
    QMap<QString, QString> result;
    if (token) result.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
    co_return result;
}

QCoro::Task<std::optional<QString>> ApiAuth::idToken() {
    return fetchIdToken(m_authTokenSource, m_timing.idTokenLimit,
                        QString::fromLatin1(kTag) + QStringLiteral(" Could not get an ID token:"));
}

// Works only on its parameters, so the wait does not depend on the ApiAuth object. Each failure
// gives none and one debug line.
QCoro::Task<std::optional<QString>> ApiAuth::fetchIdToken(std::shared_ptr<platform::AuthTokenSource> source,
                                                         std::chrono::milliseconds limit, QString failureLine) {
    if (!source || !source->isSignedIn()) co_return std::nullopt;
    QString failure;
    try {
        auto request = source->currentIdToken();
        auto token = co_await withTimeout(std::move(request), limit);
        // The outer optional is empty when the time ran out, the inner one when the source
        // answered without a token.
        if (!token) failure = QStringLiteral("no answer within %1 ms").arg(limit.count());
        else if (!*token || (*token)->isEmpty()) failure = QStringLiteral("none was given");
        else co_return **token;
    } catch (...) {
        failure = describeFailure(std::current_exception());
    }
    qDebug().noquote() << failureLine << failure;
    co_return std::nullopt;
}

void ApiAuth::setDeviceToken(std::optional<QString> token) {
    // An empty token counts as none; otherwise the header would be "Bearer " with nothing behind
    // it.
    if (token && token->isEmpty()) token.reset();
    m_deviceToken = std::move(token);
}

QCoro::Task<std::optional<QString>> ApiAuth::readStoredDeviceToken() {
    auto preferences = m_preferences;
    auto read = co_await m_secureStore.read(deviceTokenKey(), m_timing.secureReadLimit);
    // A store that failed or did not answer in time holds no token we can use.
    if (!read || read->failed()) co_return std::nullopt;
    // An entry in the secure store settles the matter, even an empty one: the preferences are then
    // not consulted.
    if (read->found()) co_return read->value.isEmpty() ? std::nullopt : std::optional<QString>(read->value);

    // A token must not stay in the clear, so the old copy goes even when the
    // secure write fails: the server issues a new one at the next registration.
    auto legacy = preferences ? preferences->getString(deviceTokenKey()) : std::nullopt;
    if (!legacy) co_return std::nullopt;
    // Removed and flushed before the secure write starts, and also when the old text is empty.
    preferences->remove(deviceTokenKey());
    auto removed = co_await preferences->flush();
    if (!removed) logTagged(kTag) << "Could not save the preferences without the old device token";
    if (legacy->isEmpty()) co_return std::nullopt;
    auto written = co_await writeStored(*legacy);
    if (!written) logTagged(kTag) << "Could not move the device token into the secure store";
    // Returned even if the move failed, so the token can still serve this run.
    co_return legacy;
}

QCoro::Task<void> ApiAuth::storeDeviceToken(QString token) {
    // Set before the write, so headers use it at once and keep it when storing fails. An empty
    // token clears only the memory; clearDeviceToken removes the stored one.
    setDeviceToken(token);
    if (token.isEmpty()) co_return;
    auto written = co_await writeStored(token);
    if (!written) logTagged(kTag) << "Could not store the device token";
}

QCoro::Task<void> ApiAuth::clearDeviceToken() {
    // Cleared before the wait, so headers stop offering the token even if the removal is slow or
    // fails.
    m_deviceToken.reset();
    auto removed = co_await m_secureStore.remove(deviceTokenKey(), m_timing.secureWriteLimit);
    if (!removed || !removed->ok) logTagged(kTag) << "Could not remove the stored device token";
}

QCoro::Task<bool> ApiAuth::writeStored(QString token) {
    auto written = co_await m_secureStore.write(deviceTokenKey(), std::move(token), m_timing.secureWriteLimit);
    // No answer within the limit counts the same as a failed write.
    co_return written && written->ok;
}

} // namespace velorin
