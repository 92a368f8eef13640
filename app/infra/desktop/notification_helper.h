#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class LocaleSource;

namespace platform {
class LocalNotifications;
struct NotificationChannel;
} // namespace platform

// The system's local notifications of this program: one per chat for new
// messages and reactions with a group summary, one for a finished AI image.
// Each carries a small JSON payload that a tap hands to the tap callback.
// Where the platform has no local notifications, `init` does nothing and
// every other call fails with `MissingPluginException`; `cancelForRoom`
// only logs.
class NotificationHelper {
public:
    using TapCallback = std::function<void(QString payload)>;

    static constexpr int kGroupSummaryId = 0;
    static constexpr int kAiResultId = 999999001;
    static constexpr const char *kChannelId = "velorin_messages_v2";
    static constexpr const char *kGroupKey = "net.quarran.velorin.MESSAGES";
    static constexpr unsigned kColor = 0xFF0D47A1;

    // `plugin` null: the platform has none. `lockOn`, asked at every message
    // notification, says whether the app lock is on: the notification then
    // names the chat and says only "New message", without picture.
    NotificationHelper(std::shared_ptr<platform::LocalNotifications> plugin, std::shared_ptr<const LocaleSource> locale,
                       std::function<bool()> lockOn = {});

    // Once per helper: later calls, and a call while the first still runs,
    // return at once and keep the first callback.
    QCoro::Task<void> init(TapCallback onNotificationTap = {});
    QCoro::Task<void> showMessageNotification(QString title, QString body, QString messageId, QString roomId,
                                              std::optional<QString> bigPicturePath = std::nullopt);
    QCoro::Task<void> showAiResultNotification(std::optional<QString> imagePath = std::nullopt,
                                               std::optional<QString> jobId = std::nullopt);
    // Never fails.
    QCoro::Task<void> cancelForRoom(QString roomId);
    // The payload of the notification that launched the program, or none.
    QCoro::Task<std::optional<QString>> getLaunchPayload();

    // The notification id of a chat: the one-at-a-time hash of the room id's
    // UTF-16 units, kept to 30 bits and never 0 (the summary's id).
    static int roomHash(const QString &roomId);
    // What a notification shows of a message body: media as a short label, a
    // long text as its start.
    QString previewOf(const QString &body) const;
    platform::NotificationChannel messageChannel() const;

private:
    platform::LocalNotifications &requirePlugin() const;

    std::shared_ptr<platform::LocalNotifications> m_plugin;
    std::shared_ptr<const LocaleSource> m_locale;
    std::function<bool()> m_lockOn;
    bool m_initialized = false;
};

} // namespace velorin
