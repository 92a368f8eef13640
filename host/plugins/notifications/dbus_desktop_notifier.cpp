/*
 * Sends desktop notifications and runs a callback when one is clicked. `show` waits for the
 * service's answer because that carries the id under which the click handler is stored; the
 * service's signals later name the same id. `initialize` has to succeed before `show` does
 * anything.
 */
#include "plugins/notifications/dbus_desktop_notifier.h"

#include "plugins/notifications/freedesktop_notifications.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <qcoro/qcorosignal.h>

namespace velorin::host {

DbusDesktopNotifier::DbusDesktopNotifier() = default;

QCoro::Task<bool> DbusDesktopNotifier::initialize(QString appName) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) co_return false;
    // Connected once only: a second connection would deliver each signal twice. A repeated
    // `initialize` just changes the name.
    if (!m_initialized) freedesktop::listen(bus, this);
    m_appName = appName;
    m_initialized = true;
    co_return true;
}

QCoro::Task<bool> DbusDesktopNotifier::show(platform::DesktopNotification notification, std::function<void()> onClick) {
    if (!m_initialized) co_return false;
    // Replacing 0 means that every call makes a new notification.
    const auto message = freedesktop::notifyCall(m_appName, 0, notification.title, notification.body);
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
    if (actionKey != freedesktop::kDefaultAction) return;
    auto it = m_clickHandlers.find(id);
    if (it == m_clickHandlers.end()) return;
    // Moved out and erased before the call, so a handler runs at most once and may itself change
    // the map.
    auto handler = std::move(it->second);
    m_clickHandlers.erase(it);
    handler();
}

void DbusDesktopNotifier::onNotificationClosed(uint id, uint) {
    // A closed notification can no longer be clicked, so its handler and whatever that captured
    // are released.
    m_clickHandlers.erase(id);
}

} // namespace velorin::host
