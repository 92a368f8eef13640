#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

namespace velorin::platform {

struct DesktopNotification {
    QString title;
    QString body;
};

class DesktopNotifier {
public:
    static constexpr const char *kInterfaceName = "velorin.DesktopNotifier";
    virtual ~DesktopNotifier() = default;

    // Must succeed before the first `show`; showing before that fails.
    virtual QCoro::Task<bool> initialize(QString appName) = 0;
    // `onClick` runs on the UI thread when the user clicks the notification.
    virtual QCoro::Task<bool> show(DesktopNotification notification, std::function<void()> onClick) = 0;
    virtual void playAlertSound() = 0;
};

} // namespace velorin::platform
