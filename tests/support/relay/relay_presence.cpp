/*
 * Decides who hears about an account's status, devices and profile. Incoming frames change the
 * account in the directory first, and the notices are then built from what is stored there. Status
 * and profile notices go through toWatchersOf, which searches the open connections for accounts
 * that list the phone as a contact. announcePeer instead stays within one account and links its
 * own devices.
 */
#include "support/relay/relay_presence.h"

#include "support/relay/relay_connections.h"

namespace velorin::test {

RelayPresence::RelayPresence(RelayConnections &connections, RelayDirectory &directory)
    : m_connections(connections), m_directory(directory) {}

bool RelayPresence::handle(int connectionId, const RelayConnection &from, const QString &type,
                           const RelayJson &frame) {
    if (type == QLatin1String("request-all-statuses")) {
        onRequestAllStatuses(connectionId, from, frame);
    } else if (type == QLatin1String("status_update")) {
        onStatusUpdate(from, frame);
    } else if (type == QLatin1String("profile_update")) {
        onProfileUpdate(from, frame);
    } else {
        return false;
    }
    return true;
}

bool RelayPresence::isOnline(const QString &phone) const {
    const auto *account = m_directory.findAccount(phone);
    // An account that hides its status looks offline even while its devices are connected.
    return account && !account->hideStatus && !m_connections.of(phone).isEmpty();
}

void RelayPresence::announce(const QString &phone, bool online) {
    const auto *account = m_directory.findAccount(phone);
    if (!account || account->hideStatus) return;
    auto status = framed("user-status");
    status["from"] = toStd(phone);
    status["isOnline"] = online;
    toWatchersOf(phone, status);
}

void RelayPresence::announcePeer(int connectionId, const QString &phone, bool online) {
    // With two devices already there, a third coming online causes four frames: one to each of the
    // two, and two to itself. When it goes, only the two others are told.
    for (int other : m_connections.of(phone)) {
        if (other == connectionId) continue;
        m_connections.deliver(other, framed(online ? "peer-connected" : "peer-disconnected"));
        if (online) m_connections.deliver(connectionId, framed("peer-connected"));
    }
}

void RelayPresence::toWatchersOf(const QString &phone, const RelayJson &frame) {
    for (const auto &[target, connection] : m_connections.all()) {
        // Connections that have not registered have no account to look up, and the account's own
        // devices are left out. Delivery is per connection, so a watcher with two devices gets the
        // frame on both.
        if (!connection.registered || connection.phone == phone) continue;
        const auto *watcher = m_directory.findAccount(connection.phone);
        if (watcher && watcher->contacts.contains(phone)) m_connections.deliver(target, frame);
    }
}

void RelayPresence::onRequestAllStatuses(int connectionId, const RelayConnection &from, const RelayJson &frame) {
    auto &account = m_directory.account(from.phone);
    // The request also sets the asker's own visibility: a missing "isOnline" counts as true and
    // shows it, while false hides it.
    account.hideStatus = frame.value("isOnline", true) != true;
    for (const auto &contact : account.contacts) {
        // Group entries share the contact list but have no online state.
        if (contact.startsWith(QLatin1String("group_"))) continue;
        auto status = framed("user-status");
        status["from"] = toStd(contact);
        status["isOnline"] = isOnline(contact);
        m_connections.deliver(connectionId, status);
    }
}

void RelayPresence::onStatusUpdate(const RelayConnection &from, const RelayJson &frame) {
    m_directory.account(from.phone).hideStatus = frame.value("hideStatus", false) == true;
    announce(from.phone, !m_directory.account(from.phone).hideStatus);
}

void RelayPresence::onProfileUpdate(const RelayConnection &from, const RelayJson &frame) {
    auto &account = m_directory.account(from.phone);
    account.name = textOf(frame, "name");
    // The name is always taken from the frame, but the photo changes only when the frame carries
    // the field. An update without it keeps the stored photo and sends that one on.
    if (frame.contains("profilePhotoUrl")) account.photoUrl = textOf(frame, "profilePhotoUrl");
    auto profile = RelayJson::object();
    profile["phone"] = toStd(from.phone);
    profile["name"] = toStd(account.name);
    profile["photoURL"] = toStd(account.photoUrl);
    profile["publicKey"] = toStd(account.identityKey);
    auto update = framed("contact_update");
    update["profile"] = profile;
    toWatchersOf(from.phone, update);
}

} // namespace velorin::test
