/*
 * Answers the prekey frames of a connection from the shared directory and sends each reply back to
 * the connection that asked. Lookups name their target account in the frame, while publishing and
 * counting use the phone and device of the sending connection. handle picks the branch by frame
 * type and returns false for other types.
 */
#include "support/relay/relay_prekeys.h"

#include "support/relay/relay_connections.h"

namespace velorin::test {

RelayPrekeys::RelayPrekeys(RelayConnections &connections, RelayDirectory &directory)
    : m_connections(connections), m_directory(directory) {}

bool RelayPrekeys::handle(int connectionId, const RelayConnection &from, const QString &type,
                          const RelayJson &frame) {
    if (type == QLatin1String("device-list")) {
        onDeviceList(connectionId, frame);
    } else if (type == QLatin1String("request-prekey-bundle")) {
        onBundleRequest(connectionId, frame);
    } else if (type == QLatin1String("publish-prekeys")) {
        m_directory.publish(from.phone, from.deviceId, frame);
        // Counted after publishing, so the reply reflects the directory with the new keys in it.
        reportCount(connectionId, from, "prekeys-accepted");
    } else if (type == QLatin1String("prekey-count")) {
        reportCount(connectionId, from, "prekey-count");
    } else {
        return false;
    }
    return true;
}

void RelayPrekeys::onDeviceList(int connectionId, const RelayJson &frame) {
    const QString phone = RelayDirectory::digitsOnly(textOf(frame, "phone"));
    auto answer = framed("device-list");
    answer["phone"] = toStd(phone);
    // Starts as an array, so a phone without such devices is answered with an empty list rather
    // than a missing one.
    RelayJson devices = RelayJson::array();
    for (const auto &device : m_directory.devicesWithPrekeys(phone)) devices.push_back(toStd(device));
    answer["devices"] = devices;
    m_connections.deliver(connectionId, answer);
}

void RelayPrekeys::onBundleRequest(int connectionId, const RelayJson &frame) {
    const QString phone = RelayDirectory::digitsOnly(textOf(frame, "phone"));
    const QString deviceId = textOf(frame, "deviceId");
    auto answer = framed("prekey-bundle");
    answer["phone"] = toStd(phone);
    answer["deviceId"] = toStd(deviceId);
    // Taking a bundle changes the directory, so repeating a request is not harmless. When there is
    // none to take, the answer still goes out with phone and device id but without "bundle", and
    // the asker is not left waiting.
    if (auto bundle = m_directory.takeBundle(phone, deviceId)) answer["bundle"] = *bundle;
    m_connections.deliver(connectionId, answer);
}

// Both callers send the same body; `type` alone tells the client whether this confirms a
// publication or answers a count request.
void RelayPrekeys::reportCount(int connectionId, const RelayConnection &from, const char *type) {
    auto answer = framed(type);
    answer["remaining"] = m_directory.remainingPrekeys(from.phone, from.deviceId);
    m_connections.deliver(connectionId, answer);
}

} // namespace velorin::test
