#pragma once

#include <QString>

namespace velorin {

class ServerEndpoint;

// Where shared locations are drawn and opened: the static map pictures
// ("/1.x/") and the maps web page ("/maps/search/"), both settings of the
// build. A run against the loopback relay takes its pictures from the relay.
struct MapHosts {
    // "https://" and the static map host, or the relay's base.
    QString staticMapBase;
    QString mapsHost;

    static MapHosts forServer(const ServerEndpoint &server);
};

} // namespace velorin
