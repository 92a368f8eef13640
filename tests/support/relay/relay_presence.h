#pragma once

#include "support/relay/relay_frames.h"

namespace velorin::test {

class RelayConnections;

// Who is online and what an account shows of itself: statuses on request and
// on every change, and profile updates, each to the accounts that keep the
// account among their contacts.
class RelayPresence : public RelayFrameHandler {
public:
    RelayPresence(RelayConnections &connections, RelayDirectory &directory);

    bool handle(int connectionId, const RelayConnection &from, const QString &type, const RelayJson &frame) override;
    // Tells the watchers of `phone` that it came online or went away, unless
    // it hides its status.
    void announce(const QString &phone, bool online);
    // Tells the account's other devices that the device on `connectionId`
    // came online ("peer-connected") or went ("peer-disconnected"); a device
    // that comes online hears of each peer already there.
    void announcePeer(int connectionId, const QString &phone, bool online);

private:
    bool isOnline(const QString &phone) const;
    // To every connection whose account keeps `phone` among its contacts.
    void toWatchersOf(const QString &phone, const RelayJson &frame);

    void onRequestAllStatuses(int connectionId, const RelayConnection &from, const RelayJson &frame);
    void onStatusUpdate(const RelayConnection &from, const RelayJson &frame);
    void onProfileUpdate(const RelayConnection &from, const RelayJson &frame);

    RelayConnections &m_connections;
    RelayDirectory &m_directory;
};

} // namespace velorin::test
