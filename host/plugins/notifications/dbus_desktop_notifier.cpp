#include "plugins/notifications/dbus_desktop_notifier.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#include <qcoro/qcorosignal.h>

namespace velorin::host {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");
} // namespace

DbusDesktopNotifier::DbusDesktopNotifier() = default;

QCoro::Task<bool> DbusDesktopNotifier::initialize(QString appName) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) co_return false;
    if (!m_initialized) {
        bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(onActionInvoked(uint, QString)));
        bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(onNotificationClosed(uint, uint)));
    }
    m_appName = appName;
    m_initialized = true;
    co_return true;
}

QCoro::Task<bool> DbusDesktopNotifier::show(platform::DesktopNotification notification, std::function<void()> onClick) {
    if (!m_initialized) co_return false;
    auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    message << m_appName << uint(0) << QString() << notification.title << notification.body
            << QStringList{kDefaultAction, QStringLiteral("Open")} << QVariantMap() << int(-1);
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(message));
    co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    QDBusPendingReply<uint> reply = watcher;
    if (reply.isError()) co_return false;
    if (onClick) m_clickHandlers[reply.value()] = std::move(onClick);
    co_return true;
}

void DbusDesktopNotifier::playAlertSound() {
    QApplication::beep();
}

void DbusDesktopNotifier::onActionInvoked(uint id, const QString &actionKey) {
    if (actionKey != kDefaultAction) return;
    auto it = m_clickHandlers.find(id);
    if (it == m_clickHandlers.end()) return;
    auto handler = std::move(it->second);
    m_clickHandlers.erase(it);
    handler();
}

void DbusDesktopNotifier::onNotificationClosed(uint id, uint) {
    m_clickHandlers.erase(id);
}

} // namespace velorin::host
