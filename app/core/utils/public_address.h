#pragma once

#include <QHostAddress>
#include <QList>

namespace velorin {

// Whether an address is one of the public internet: not this machine, the
// local network or a range nobody may route (loopback, private, link-local,
// shared, multicast, unspecified, reserved, and their IPv6 forms). Links
// that peers send are fetched only from such addresses, so a message cannot
// make the program probe the user's own network.
bool isPublicAddress(const QHostAddress &address);
// True only for a non-empty list of public addresses.
bool areAllPublic(const QList<QHostAddress> &addresses);

} // namespace velorin
