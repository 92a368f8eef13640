#pragma once

#include <velorin/platform/connectivity.h>

#include <QObject>

#include <map>

namespace velorin::host {

// Reachability from the system's network information back end. Without one
// the machine counts as online, so connecting is at least tried.
class NetworkInformationConnectivity : public QObject, public platform::Connectivity {
    Q_OBJECT
public:
    NetworkInformationConnectivity();

    bool isOnline() const override;
    int subscribe(Listener listener) override;
    void unsubscribe(int subscriptionId) override;

private:
    void notify();

    std::map<int, Listener> m_listeners;
    int m_nextId = 1;
    bool m_lastOnline = true;
};

} // namespace velorin::host
