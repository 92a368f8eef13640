#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariantMap>

class QObject;

namespace velorin::host::freedesktop {

// What a click on a notification's body invokes.
inline const QString kDefaultAction = QStringLiteral("default");

// Routes the service's "ActionInvoked" and "NotificationClosed" signals on
// `bus` to the slots `onActionInvoked(uint, QString)` and
// `onNotificationClosed(uint, uint)` of `receiver`.
void listen(QDBusConnection &bus, QObject *receiver);
// A "Notify" call whose body opens the notification on a click; `replaces`
// is the id of the notification it takes the place of (0: none), and the
// service picks how long it stays.
QDBusMessage notifyCall(const QString &appName, uint replaces, const QString &title, const QString &body,
                        const QVariantMap &hints = {});
QDBusMessage closeCall(uint id);

} // namespace velorin::host::freedesktop
