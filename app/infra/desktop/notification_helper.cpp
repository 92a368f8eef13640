/*
 * Builds the program's notifications and hands them to the platform plugin, turning each failed
 * plugin result into an exception. A message passes through the app lock test, then `previewOf`,
 * and is shown under an id derived from its room, followed by the group summary. Because
 * `roomHash` gives the same id every time, `cancelForRoom` can find a chat's notification without
 * any record of what was shown. The payloads are JSON objects with the keys that
 * `NotificationRoute::decode` reads.
 */
#include "infra/desktop/notification_helper.h"

#include "core/utils/log.h"
#include "core/utils/missing_plugin_exception.h"
#include "l10n/app_strings.h"
#include "l10n/notification_texts.h"
#include "ui/theme/shown_text.h"

#include <velorin/platform/local_notifications.h>

#include <nlohmann/json.hpp>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin notif]";

// Awaited results go through here, so callers meet one kind of error whether the plugin is absent
// or a call to it failed.
void raiseOnFailure(const platform::MethodCallResult &result) {
    if (!result.ok) throw MissingPluginException(result.error);
}

// The marker counts only at the start and in its exact case, while an extension counts anywhere
// and in any case: "see IMG_1.JPG" matches ".jpg". The extensions must be given in lower case, as
// they are compared with the lowered body.
bool startsWithMarkerOrNames(const QString &body, const char *marker, std::initializer_list<const char *> extensions) {
    if (body.startsWith(QLatin1String(marker))) return true;
    const QString lower = body.toLower();
    for (const char *extension : extensions)
        if (lower.contains(QLatin1String(extension))) return true;
    return false;
}

// Ordered JSON keeps the keys in the order they were added, for example
// {"roomId":"r1","messageId":"m7"}.
QString jsonText(const nlohmann::ordered_json &json) {
    return QString::fromStdString(json.dump());
}

} // namespace

NotificationHelper::NotificationHelper(std::shared_ptr<platform::LocalNotifications> plugin,
                                       std::shared_ptr<const LocaleSource> locale, std::function<bool()> lockOn)
    : m_plugin(std::move(plugin)), m_locale(std::move(locale)), m_lockOn(std::move(lockOn)) {}

// Works in unsigned 32-bit arithmetic, where overflow wraps by definition; with a signed type it
// would be undefined. The room id "a" gives 0xCA2E9442 before the mask and 0x0A2E9442, or
// 170824770, after it. Changing any step changes the ids, and notifications already on screen
// could no longer be cancelled by room.
int NotificationHelper::roomHash(const QString &roomId) {
    quint32 hash = 0;
    for (const QChar unit : roomId) {
        hash += unit.unicode();
        hash += hash << 10;
        hash ^= hash >> 6;
    }
    hash += hash << 3;
    hash ^= hash >> 11;
    hash += hash << 15;
    // Clears the two top bits, so the cast to int below is never negative.
    hash &= 0x3FFFFFFF;
    // An empty room id hashes to 0 and so gets 1.
    return hash == 0 ? 1 : static_cast<int>(hash);
}

// The tests run in the order image, video, audio, and the first match decides: a body naming both
// a .png and a .mp4 is shown as a photo. Text that matches none of them is cut to the shared
// prefix length.
QString NotificationHelper::previewOf(const QString &body) const {
    const auto strings = m_locale->strings();
    if (startsWithMarkerOrNames(body, "[IMAGE:", {".jpg", ".png", ".jpeg", ".webp"}))
        return strings.tr2(QStringLiteral("📷 Photo"), QStringLiteral("📷 Fotka"));
    if (startsWithMarkerOrNames(body, "[VIDEO:", {".mp4", ".mov"})) return QStringLiteral("🎥 Video");
    if (startsWithMarkerOrNames(body, "[AUDIO:", {".m4a", ".mp3", ".wav", ".aac"})) return QStringLiteral("🎤 Audio");
    return shown_text::cut(body, shown_text::kLinePrefixLength);
}

platform::NotificationChannel NotificationHelper::messageChannel() const {
    const auto strings = m_locale->strings();
    return {QString::fromLatin1(kChannelId), strings.tr2(QStringLiteral("Velorin messages"), QStringLiteral("Zprávy Velorin")),
            strings.tr2(QStringLiteral("Alerts for new incoming messages and media"),
                        QStringLiteral("Upozornění na nové příchozí zprávy a multimédia"))};
}

// Called inside coroutines, so the exception is kept in the task and reaches the caller when it
// awaits, not at the call itself.
platform::LocalNotifications &NotificationHelper::requirePlugin() const {
    if (!m_plugin) throw MissingPluginException(QStringLiteral("No implementation found for local notifications on this platform"));
    return *m_plugin;
}

QCoro::Task<void> NotificationHelper::init(TapCallback onNotificationTap) {
    if (m_initialized) co_return;
    // Set before the first suspension, so that a second call made while the plugin is still
    // initialising returns at once. It stays set if initialising fails, so the plugin is not asked
    // again.
    m_initialized = true;
    if (!m_plugin) co_return;
    auto result = co_await m_plugin->initialize(std::move(onNotificationTap));
    raiseOnFailure(result);
}

// The texts are taken by value because the coroutine still needs them after the caller's own
// strings may be gone.
QCoro::Task<void> NotificationHelper::showMessageNotification(QString title, QString body, QString messageId,
                                                              QString roomId, std::optional<QString> bigPicturePath) {
    auto &plugin = requirePlugin();
    // Asked before the preview is made: the body is replaced first, so neither the preview nor the
    // notification built from it can carry the real text. Title and payload are left as they are,
    // so a tap still finds the chat. An empty `m_lockOn` counts as no lock.
    if (m_lockOn && m_lockOn()) {
        body = notification_texts::kLockedMessage.in(m_locale->strings());
        bigPicturePath.reset();
    }
    const QString preview = previewOf(body);
    platform::LocalNotificationDetails details;
    details.channel = messageChannel();
    details.contentTitle = title;
    // With a picture the preview becomes its caption; without one it is the expandable text.
    if (bigPicturePath) {
        details.style = platform::LocalNotificationDetails::Style::BigPicture;
        details.picturePath = *bigPicturePath;
        details.summaryText = preview;
    } else {
        details.style = platform::LocalNotificationDetails::Style::BigText;
        details.bigText = preview;
    }
    details.groupKey = QString::fromLatin1(kGroupKey);
    details.category = QStringLiteral("message");
    details.color = kColor;

    // One id per room, so a chat has a single notification that the newest message takes over.
    const int id = roomHash(roomId);
    nlohmann::ordered_json payload;
    payload["roomId"] = roomId.toStdString();
    payload["messageId"] = messageId.toStdString();

    // The room's former notification is removed before the new one is shown. A failure here
    // throws, and then neither the message nor the summary is shown.
    auto cancelled = co_await plugin.cancel(id);
    raiseOnFailure(cancelled);
    auto notification = platform::LocalNotification{id, title, preview, details, jsonText(payload)};
    auto shown = co_await plugin.show(std::move(notification));
    raiseOnFailure(shown);

    // The summary shares the group key with the messages and has a fixed id, so repeated calls
    // address the same one. Its payload is empty, which `NotificationRoute::decode` takes as
    // leading nowhere.
    platform::LocalNotificationDetails summaryDetails;
    summaryDetails.channel = messageChannel();
    summaryDetails.important = false;
    summaryDetails.groupKey = QString::fromLatin1(kGroupKey);
    summaryDetails.groupSummary = true;
    auto summary = platform::LocalNotification{kGroupSummaryId, QString(), QString(), summaryDetails, QString()};
    auto summaryShown = co_await plugin.show(std::move(summary));
    raiseOnFailure(summaryShown);
}

// Uses one fixed id for all jobs, so a newer result takes the place of an older one. Unlike
// messages it sets no group key and does not ask about the app lock. Without an image path the
// style and the expanded texts keep their defaults.
QCoro::Task<void> NotificationHelper::showAiResultNotification(std::optional<QString> imagePath,
                                                               std::optional<QString> jobId) {
    auto &plugin = requirePlugin();
    const auto strings = m_locale->strings();
    const QString title = strings.tr2(QStringLiteral("Your image is ready"), QStringLiteral("Tvůj obrázek je hotový"));
    const QString body = strings.tr2(QStringLiteral("Tap to see the result"), QStringLiteral("Klepnutím zobrazíš výsledek"));
    platform::LocalNotificationDetails details;
    details.channel = messageChannel();
    if (imagePath) {
        details.style = platform::LocalNotificationDetails::Style::BigPicture;
        details.picturePath = *imagePath;
        details.pictureAsLargeIcon = true;
        details.contentTitle = title;
        details.summaryText = body;
    }
    details.category = QStringLiteral("status");
    details.showTime = true;
    details.color = kColor;

    nlohmann::ordered_json payload;
    payload["aiResult"] = true;
    // The key is left out when there is no job; the decoder reads its absence as an AI result
    // without a job.
    if (jobId) payload["aiJobId"] = jobId->toStdString();
    auto notification = platform::LocalNotification{kAiResultId, title, body, details, jsonText(payload)};
    auto shown = co_await plugin.show(std::move(notification));
    raiseOnFailure(shown);
}

QCoro::Task<void> NotificationHelper::cancelForRoom(QString roomId) {
    // `requirePlugin` is called inside the block as well, so a platform without notifications ends
    // in the same log line as a failed cancel.
    try {
        auto &plugin = requirePlugin();
        auto result = co_await plugin.cancel(roomHash(roomId));
        raiseOnFailure(result);
    } catch (const AppException &error) {
        logTagged(kTag) << QStringLiteral("cancelForRoom(%1) failed: %2").arg(roomId, error.message());
    }
}

QCoro::Task<std::optional<QString>> NotificationHelper::getLaunchPayload() {
    auto &plugin = requirePlugin();
    auto result = co_await plugin.launchPayload();
    raiseOnFailure(result);
    // A successful call without a value means that no notification launched the program, which is
    // not an error.
    if (!result.value.isValid() || result.value.isNull()) co_return std::nullopt;
    co_return result.value.toString();
}

} // namespace velorin
