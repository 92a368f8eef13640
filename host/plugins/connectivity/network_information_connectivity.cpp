/*
 * Turns the reachability that Qt reports into a plain online or offline answer and tells
 * subscribers when that answer flips. The constructor loads the back end before asking for its
 * instance, then hooks up the change signal. Each change goes through isOnline and is compared
 * with the last answer, so a move from local to site reachability, both offline here, calls
 * nobody.
 */
#include "plugins/connectivity/network_information_connectivity.h"

#include <QNetworkInformation>

namespace velorin::host {

NetworkInformationConnectivity::NetworkInformationConnectivity() {
    QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (auto *info = QNetworkInformation::instance()) {
        connect(info, &QNetworkInformation::reachabilityChanged, this, &NetworkInformationConnectivity::notify);
    }
    // Seeds the comparison in notify: a start offline followed by a connection must count as a
    // change.
    m_lastOnline = isOnline();
}

bool NetworkInformationConnectivity::isOnline() const {
    const auto *info = QNetworkInformation::instance();
    if (!info) return true;
    const auto reachability = info->reachability();
    return reachability == QNetworkInformation::Reachability::Online ||
           reachability == QNetworkInformation::Reachability::Unknown;
}

int NetworkInformationConnectivity::subscribe(Listener listener) {
    const int id = m_nextId++;
    m_listeners[id] = std::move(listener);
    return id;
}

void NetworkInformationConnectivity::unsubscribe(int subscriptionId) {
    m_listeners.erase(subscriptionId);
}

void NetworkInformationConnectivity::notify() {
    const bool online = isOnline();
    if (online == m_lastOnline) return;
    m_lastOnline = online;
    // Iterates over a copy, since a listener may subscribe or unsubscribe while it is called.
    const auto listeners = m_listeners;
    for (const auto &[id, listener] : listeners) listener(online);
}

} // namespace velorin::host
