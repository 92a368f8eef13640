/*
 * Keeps the link between the program's notification ids and those the service assigns. `show` and
 * `cancel` start from the program's id, while the service's signals carry its own, so `m_shown` is
 * searched from either side. A click can overtake the answer to the Notify call that names its
 * notification; such clicks are parked in `m_earlyClicks` until the answer arrives.
 */
#include "plugins/notifications/dbus_local_notifications.h"

#include "plugins/notifications/freedesktop_notifications.h"

#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QUrl>
#include <QVariantMap>
#include <qcoro/qcorosignal.h>

#include <algorithm>

namespace velorin::host {

namespace {
QVariantMap hintsOf(const platform::LocalNotificationDetails &details) {
    QVariantMap hints;
    if (!details.picturePath.isEmpty())
        hints.insert(QStringLiteral("image-path"), QUrl::fromLocalFile(details.picturePath).toString());
    return hints;
}
} // namespace

DbusLocalNotifications::DbusLocalNotifications(std::function<void()> bringForward, QDBusConnection bus,
                                               QString appName)
    : m_bringForward(std::move(bringForward)), m_bus(std::move(bus)), m_appName(std::move(appName)) {}

QCoro::Task<platform::MethodCallResult> DbusLocalNotifications::initialize(TapCallback onTap) {
    if (!m_bus.isConnected()) co_return platform::MethodCallResult::failure(QStringLiteral("no session bus"));
    // Later calls replace the callback without connecting the signals again, which would deliver
    // each click twice.
    if (!m_listening) {
        freedesktop::listen(m_bus, this);
        m_listening = true;
    }
    m_onTap = std::move(onTap);
    co_return platform::MethodCallResult::success();
}

QCoro::Task<platform::MethodCallResult> DbusLocalNotifications::show(platform::LocalNotification notification) {
    if (notification.details.groupSummary) co_return platform::MethodCallResult::success();
    if (!m_bus.isConnected()) co_return platform::MethodCallResult::failure(QStringLiteral("no session bus"));
    const auto earlier = m_shown.find(notification.id);
    // Showing an id again updates the notification in place: if id 7 is on screen as the service's
    // 42, the call replaces 42; if 7 is unknown, it passes 0 and a new one appears.
    const uint replaces = earlier == m_shown.end() ? 0 : earlier->second.serverId;
    const auto message =
        freedesktop::notifyCall(m_appName, replaces, notification.title, notification.body, hintsOf(notification.details));
    QDBusPendingCallWatcher watcher(m_bus.asyncCall(message));
    // Counted only around the wait: while this is above zero, a click with an unknown id may
    // belong to one of these calls.
    ++m_showsOut;
    co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    --m_showsOut;
    QDBusPendingReply<uint> reply = watcher;
    // If 42 was clicked before this answer, the erase removes it and returns 1, so the click is
    // honoured below, once the entry is recorded.
    const bool clickedAlready = !reply.isError() && m_earlyClicks.erase(reply.value()) > 0;
    // With no answer outstanding, the ids left here can match no call of this program. Kept, they
    // could be mistaken for a click if the service used the number again.
    if (m_showsOut == 0) m_earlyClicks.clear();
    if (reply.isError()) co_return platform::MethodCallResult::failure(reply.error().message());
    const Shown shown{reply.value(), notification.payload};
    m_shown[notification.id] = shown;
    if (clickedAlready) open(shown);
    co_return platform::MethodCallResult::success();
}

QCoro::Task<platform::MethodCallResult> DbusLocalNotifications::cancel(int id) {
    const auto shown = m_shown.find(id);
    if (shown == m_shown.end()) co_return platform::MethodCallResult::success();
    const uint serverId = shown->second.serverId;
    // Forgotten before the wait, so no iterator is held while signals or other calls change the
    // map, and a late click on it finds no entry.
    m_shown.erase(shown);
    QDBusPendingCallWatcher watcher(m_bus.asyncCall(freedesktop::closeCall(serverId)));
    co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    // The service answers an error for a notification the user has closed
    // already: either way it is gone.
    co_return platform::MethodCallResult::success();
}

QCoro::Task<platform::MethodCallResult> DbusLocalNotifications::launchPayload() {
    co_return platform::MethodCallResult::success();
}

// A linear search, since the map is ordered by the program's id and not by the service's.
std::map<int, DbusLocalNotifications::Shown>::iterator DbusLocalNotifications::findByServerId(uint serverId) {
    return std::find_if(m_shown.begin(), m_shown.end(),
                        [serverId](const auto &entry) { return entry.second.serverId == serverId; });
}

void DbusLocalNotifications::onActionInvoked(uint serverId, const QString &actionKey) {
    if (actionKey != freedesktop::kDefaultAction) return;
    const auto shown = findByServerId(serverId);
    if (shown != m_shown.end()) {
        open(shown->second);
        return;
    }
    // The click on a notification can reach the program before the
    // service's answer that names it.
    if (m_showsOut > 0) m_earlyClicks.insert(serverId);
}

// Takes a copy because the callbacks may replace or erase the entry in `m_shown` that it came
// from.
void DbusLocalNotifications::open(Shown shown) {
    if (m_bringForward) m_bringForward();
    // A copy: the callback may show notifications and initialise again.
    if (const TapCallback onTap = m_onTap) onTap(shown.payload);
}

void DbusLocalNotifications::onNotificationClosed(uint serverId, uint) {
    // After this, showing the same program id again starts a new notification instead of replacing
    // a closed one.
    if (const auto shown = findByServerId(serverId); shown != m_shown.end()) m_shown.erase(shown);
}

} // namespace velorin::host
