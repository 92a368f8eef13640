#pragma once

#include <velorin/platform/local_notifications.h>

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <map>
#include <set>

namespace velorin::host {

// The program's own notifications, those that hand a payload back when
// clicked (a finished AI image, say), over the freedesktop notification
// service on the session bus. A click invokes a notification's default
// action: the program comes forward, as a phone brings an app forward for
// its notification, and the payload goes to the tap callback. This desktop
// starts no program from a notification, so there is never a launch
// payload, and it groups nothing, so a group's summary shows nothing.
class DbusLocalNotifications : public QObject, public platform::LocalNotifications {
    Q_OBJECT
public:
    explicit DbusLocalNotifications(std::function<void()> bringForward,
                                    QDBusConnection bus = QDBusConnection::sessionBus(),
                                    QString appName = QStringLiteral("Velorin"));

    QCoro::Task<platform::MethodCallResult> initialize(TapCallback onTap) override;
    QCoro::Task<platform::MethodCallResult> show(platform::LocalNotification notification) override;
    QCoro::Task<platform::MethodCallResult> cancel(int id) override;
    QCoro::Task<platform::MethodCallResult> launchPayload() override;

private Q_SLOTS:
    void onActionInvoked(uint serverId, const QString &actionKey);
    void onNotificationClosed(uint serverId, uint reason);

private:
    // A notification on screen: the service's id for it and its payload.
    struct Shown {
        uint serverId = 0;
        QString payload;
    };

    std::map<int, Shown>::iterator findByServerId(uint serverId);
    // The program comes forward and the payload goes to the tap callback.
    void open(Shown shown);

    std::function<void()> m_bringForward;
    QDBusConnection m_bus;
    QString m_appName;
    bool m_listening = false;
    TapCallback m_onTap;
    // By the program's own notification id.
    std::map<int, Shown> m_shown;
    // Notify calls still waiting for the service's answer, and the clicks
    // on notifications they may name.
    int m_showsOut = 0;
    std::set<uint> m_earlyClicks;
};

} // namespace velorin::host
