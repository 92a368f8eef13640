/*
 * Judges an address by Qt's own classification and then by a fixed list of subnets, built once on
 * first use. An address passes only when neither objects.
 */
#include "core/utils/public_address.h"

#include <QPair>

#include <algorithm>

namespace velorin {

namespace {

using Subnet = QPair<QHostAddress, int>;

const QList<Subnet> &closedRanges() {
    static const QList<Subnet> ranges = [] {
        QList<Subnet> list;
        for (const char *text : {"0.0.0.0/8", "10.0.0.0/8", "100.64.0.0/10", "127.0.0.0/8", "169.254.0.0/16",
                                 "172.16.0.0/12", "192.0.0.0/24", "192.168.0.0/16", "198.18.0.0/15", "224.0.0.0/4",
                                 "240.0.0.0/4", "::/128", "::1/128", "fc00::/7", "fe80::/10", "fec0::/10", "ff00::/8",
                                 "64:ff9b::/96", "2002::/16"})
            list.append(QHostAddress::parseSubnet(QString::fromLatin1(text)));
        return list;
    }();
    return ranges;
}

} // namespace

bool isPublicAddress(const QHostAddress &address) {
    if (address.isNull()) return false;
    // An IPv4 address written as IPv6 ("::ffff:127.0.0.1") is judged as IPv4.
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    const QHostAddress judged = mapped ? QHostAddress(v4) : address;
    if (judged.isLoopback() || judged.isMulticast() || judged.isBroadcast() || judged.isLinkLocal()) return false;
    return std::none_of(closedRanges().begin(), closedRanges().end(),
                        [&](const Subnet &range) { return judged.isInSubnet(range); });
}

bool areAllPublic(const QList<QHostAddress> &addresses) {
    // `all_of` is true for an empty list, hence the separate test. One closed address among
    // several refuses the whole list.
    return !addresses.isEmpty() && std::all_of(addresses.begin(), addresses.end(), isPublicAddress);
}

} // namespace velorin
