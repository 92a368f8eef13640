/*
 * Builds the map addresses from build settings, with only the picture base depending on
 * isSecure(); the maps host is copied without adding a scheme.
 */
#include "core/config/map_hosts.h"

#include "core/config/server_endpoint.h"
#include "velorin_build_config.h"

namespace velorin {

MapHosts MapHosts::forServer(const ServerEndpoint &server) {
    MapHosts hosts;
    hosts.staticMapBase = server.isSecure() ? QStringLiteral("https://") + QStringLiteral(VELORIN_STATIC_MAP_HOST)
                                            : server.restBase();
    hosts.mapsHost = QStringLiteral(VELORIN_MAPS_HOST);
    return hosts;
}

} // namespace velorin
