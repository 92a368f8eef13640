#pragma once

#include <velorin/platform/desktop_notifier.h>

#include <QObject>

#include <map>

namespace velorin::host {

// Desktop notifications over the freedesktop notification service on the
// session bus; a click invokes the notification's default action.
class DbusDesktopNotifier : public QObject, public platform::DesktopNotifier {
    Q_OBJECT
public:
    DbusDesktopNotifier();

    QCoro::Task<bool> initialize(QString appName) override;
    QCoro::Task<bool> show(platform::DesktopNotification notification, std::function<void()> onClick) override;
    void playAlertSound() override;

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    QString m_appName;
    bool m_initialized = false;
    std::map<uint, std::function<void()>> m_clickHandlers;
};

} // namespace velorin::host
