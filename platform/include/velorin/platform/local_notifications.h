#pragma once

#include "method_channel.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

namespace velorin::platform {

struct NotificationChannel {
    QString id;
    QString name;
    QString description;
};

// How one notification looks and groups.
struct LocalNotificationDetails {
    enum class Style { Plain, BigText, BigPicture };

    NotificationChannel channel;
    // False: shown quietly (the group summary).
    bool important = true;
    Style style = Style::Plain;
    QString contentTitle;
    QString bigText;
    QString picturePath;
    bool pictureAsLargeIcon = false;
    QString summaryText;
    QString groupKey;
    bool groupSummary = false;
    QString category;
    bool showTime = false;
    unsigned color = 0;
};

struct LocalNotification {
    int id = 0;
    QString title;
    QString body;
    LocalNotificationDetails details;
    QString payload;
};

// The system's local notifications, each carrying a text payload that a tap
// hands back. Every call answers whether it worked and, if not, why.
class LocalNotifications {
public:
    static constexpr const char *kInterfaceName = "velorin.LocalNotifications";
    using TapCallback = std::function<void(QString payload)>;
    virtual ~LocalNotifications() = default;

    // `onTap` runs on the UI thread with the tapped notification's payload.
    virtual QCoro::Task<MethodCallResult> initialize(TapCallback onTap) = 0;
    // Replaces a shown notification of the same id.
    virtual QCoro::Task<MethodCallResult> show(LocalNotification notification) = 0;
    virtual QCoro::Task<MethodCallResult> cancel(int id) = 0;
    // The value is the payload text of the notification whose tap launched
    // the program; an invalid value when none did.
    virtual QCoro::Task<MethodCallResult> launchPayload() = 0;
};

} // namespace velorin::platform
