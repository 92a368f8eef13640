/*
 * Holds the D-Bus side that both notifiers share: the service's address, its two signals, and the
 * messages to show and close a notification. The message functions only build; the caller sends
 * them and awaits the reply.
 */
#include "plugins/notifications/freedesktop_notifications.h"

#include <QObject>
#include <QStringList>

namespace velorin::host::freedesktop {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
constexpr int kServerChoosesTimeout = -1;
} // namespace

// The slots are looked up by their signature text at run time, so renaming one or changing its
// parameters in a receiver still compiles but stops its signals from arriving.
void listen(QDBusConnection &bus, QObject *receiver) {
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), receiver,
                SLOT(onActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), receiver,
                SLOT(onNotificationClosed(uint, uint)));
}

QDBusMessage notifyCall(const QString &appName, uint replaces, const QString &title, const QString &body,
                        const QVariantMap &hints) {
    auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The order and types are the Notify method's signature. Actions go in pairs of key and label,
    // so this list is one action.
    message << appName << replaces << QString() << title << body << QStringList{kDefaultAction, QStringLiteral("Open")}
            << hints << kServerChoosesTimeout;
    return message;
}

QDBusMessage closeCall(uint id) {
    auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    message << id;
    return message;
}

} // namespace velorin::host::freedesktop
