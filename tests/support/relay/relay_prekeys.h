#pragma once

#include "support/relay/relay_frames.h"

namespace velorin::test {

class RelayConnections;

// The prekey service of the relay: device lists, bundles (each using up one
// one-time prekey), publication and the count of what is left.
class RelayPrekeys : public RelayFrameHandler {
public:
    RelayPrekeys(RelayConnections &connections, RelayDirectory &directory);

    bool handle(int connectionId, const RelayConnection &from, const QString &type, const RelayJson &frame) override;

private:
    void onDeviceList(int connectionId, const RelayJson &frame);
    void onBundleRequest(int connectionId, const RelayJson &frame);
    void reportCount(int connectionId, const RelayConnection &from, const char *type);

    RelayConnections &m_connections;
    RelayDirectory &m_directory;
};

} // namespace velorin::test
