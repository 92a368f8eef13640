/*
 * Sets up push messaging at start and routes what it delivers. The set-up asks for permission,
 * sets the presentation, fetches and stores the token, and then subscribes to token changes and
 * messages. A changed token takes the same path as the first one, through persistToken. The
 * subscriptions last until dispose, which the destructor also calls.
 */
#include "infra/firebase/push_messaging_service.h"

#include "core/utils/async.h"
#include "core/utils/log.h"
#include "core/utils/missing_plugin_exception.h"
#include "core/utils/preferences.h"

namespace velorin {

namespace {
constexpr const char *kTag = "[Velorin push]";
const QString kNoPushService = QStringLiteral("No implementation found for push messaging on this platform");

// Turns a refused platform call into an exception, so a caller can't go on with a failed answer by
// accident.
void raiseOnFailure(const platform::MethodCallResult &result) {
    if (!result.ok) throw MissingPluginException(result.error);
}

QCoro::Task<void> ignoreAnswer(QCoro::Task<platform::MethodCallResult> request) {
    co_await request;
}

void logTokenFailure(const QString &error) {
    logTagged(kTag) << "FCM token request failed, continuing without a push token:" << error;
}
} // namespace

PushMessagingService::PushMessagingService(std::shared_ptr<platform::PushMessaging> plugin,
                                           std::shared_ptr<Preferences> preferences, Handlers handlers)
    : PushMessagingService(std::move(plugin), std::move(preferences), std::move(handlers), Timing{}) {}

PushMessagingService::PushMessagingService(std::shared_ptr<platform::PushMessaging> plugin,
                                           std::shared_ptr<Preferences> preferences, Handlers handlers, Timing timing)
    : m_plugin(std::move(plugin)), m_preferences(std::move(preferences)), m_handlers(std::move(handlers)),
      m_timing(timing) {}

PushMessagingService::~PushMessagingService() {
    dispose();
}

QCoro::Task<void> PushMessagingService::initialize() {
    if (!m_plugin) {
        // Permission and presentation have nothing to set; the token request
        // is all that fails, once per start.
        logTokenFailure(kNoPushService);
        co_return;
    }
    // Not awaited, so the set-up goes on while the permission request is still open, and its
    // answer changes nothing here.
    detachHolding(m_plugin, ignoreAnswer(m_plugin->requestPermission()), kTag);
    // The program shows its own notifications: a badge only.
    auto presentation = co_await m_plugin->setForegroundPresentation(false, true, false);
    // A refusal leaves initialize at this point, before the token is asked for and before anything
    // is subscribed.
    raiseOnFailure(presentation);

    // Covers the fetch, the storing and the updateToken handler. Whichever fails, the
    // subscriptions below are still made, so a later token can arrive through the refresh.
    try {
        auto token = co_await fetchToken();
        if (token) co_await persistToken(*token);
    } catch (const std::exception &error) {
        logTokenFailure(QString::fromUtf8(error.what()));
    }

    m_tokenSubscription = m_plugin->subscribeTokenRefresh([this](QString token) {
        detach(persistToken(std::move(token)), kTag);
    });
    // Both callbacks capture this, so the subscriptions have to end before the object does.
    m_messageSubscription = m_plugin->subscribeMessages([this](platform::PushData data) { onMessage(data); });
    detachHolding(m_plugin, ignoreAnswer(m_plugin->subscribeToTopic(QString::fromLatin1(kTopic))), kTag);
}

void PushMessagingService::dispose() {
    if (!m_plugin) return;
    if (m_messageSubscription) m_plugin->unsubscribe(*m_messageSubscription);
    if (m_tokenSubscription) m_plugin->unsubscribe(*m_tokenSubscription);
    // Clearing the ids keeps a second dispose, such as the destructor's after an explicit one,
    // from unsubscribing them again.
    m_messageSubscription.reset();
    m_tokenSubscription.reset();
}

QCoro::Task<std::optional<QString>> PushMessagingService::fetchToken() {
    // No answer within the limit, 8000 ms by default, gives no token and no log line; an answer
    // that reports failure throws instead.
    auto answer = co_await withTimeout(m_plugin->token(), m_timing.tokenLimit);
    if (!answer) co_return std::nullopt;
    raiseOnFailure(*answer);
    if (!answer->value.isValid() || answer->value.isNull()) co_return std::nullopt;
    co_return answer->value.toString();
}

QCoro::Task<void> PushMessagingService::persistToken(QString token) {
    // Read before the write below, or the comparison at the end would find the new token on both
    // sides. The handler is called even for an unchanged token, and if it throws, the token is
    // already stored.
    const auto previous = m_preferences->getString(QString::fromLatin1(kTokenKey));
    m_preferences->setString(QString::fromLatin1(kTokenKey), token);
    if (m_handlers.updateToken) co_await m_handlers.updateToken(token);
    if (previous != token) logTagged(kTag) << "FCM token rotated locally.";
}

void PushMessagingService::onMessage(const platform::PushData &data) {
    if (data.isEmpty()) return;
    // While the program runs, the AI service learns of finished images itself.
    if (data.value(QStringLiteral("type")) == QLatin1String("ai-done")) return;
    if (m_handlers.processMessage) detach(m_handlers.processMessage(data), kTag);
}

} // namespace velorin
