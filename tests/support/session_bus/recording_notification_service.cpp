/*
 * Stands in for the desktop's notification daemon on a given bus. Calls from the program arrive as
 * exported slots and are recorded; the test's clicks and dismissals go back as D-Bus signals over
 * the same connection.
 */
#include "support/session_bus/recording_notification_service.h"

#include <QDBusMessage>

namespace velorin::test {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// The reasons a notification closed, as the service tells them.
constexpr uint kDismissedByUser = 2;
constexpr uint kClosedByCall = 3;

// Qt keeps connections by name, so the object's address gives each living service one of its own.
QString connectionNameFor(const void *service) {
    return QStringLiteral("velorin-test-notifications-%1").arg(quintptr(service), 0, 16);
}
} // namespace

RecordingNotificationService::RecordingNotificationService(const QString &busAddress)
    : m_connectionName(connectionNameFor(this)), m_bus(QDBusConnection::connectToBus(busAddress, m_connectionName)) {
    // The object is exported before the name is taken, so a client that sees the name can already
    // call it. The first step to fail skips the rest.
    m_registered = m_bus.isConnected() && m_bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
                   m_bus.registerService(kService);
}

RecordingNotificationService::~RecordingNotificationService() {
    m_bus.unregisterObject(kPath);
    m_bus.unregisterService(kService);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

uint RecordingNotificationService::Notify(const QString &appName, uint replacesId, const QString &,
                                          const QString &summary, const QString &body, const QStringList &actions,
                                          const QVariantMap &hints, int) {
    // A replacement keeps the id it replaces. New ids start at 1, as 0 in replacesId means a new
    // notification.
    const uint id = replacesId != 0 ? replacesId : ++m_lastId;
    m_shown.push_back(Notification{id, appName, replacesId, summary, body, actions, hints});
    // The signal is sent before the return value, so the program may hear of a click on an id it
    // has not been given yet.
    if (m_clickOnShow) activate(id);
    return id;
}

void RecordingNotificationService::CloseNotification(uint id) {
    m_closedByProgram.push_back(id);
    // Closing is confirmed by a signal even for an id that was not shown. Both arguments are uint,
    // as the interface's signature asks.
    emitSignal(QStringLiteral("NotificationClosed"), {id, kClosedByCall});
}

QStringList RecordingNotificationService::GetCapabilities() const {
    return {QStringLiteral("actions"), QStringLiteral("body")};
}

void RecordingNotificationService::activate(uint id, const QString &action) {
    emitSignal(QStringLiteral("ActionInvoked"), {id, action});
}

void RecordingNotificationService::dismiss(uint id) {
    emitSignal(QStringLiteral("NotificationClosed"), {id, kDismissedByUser});
}

void RecordingNotificationService::emitSignal(const QString &name, const QVariantList &arguments) {
    // The second argument is the interface, which here has the same text as the service name.
    auto message = QDBusMessage::createSignal(kPath, kService, name);
    message.setArguments(arguments);
    m_bus.send(message);
}

} // namespace velorin::test
