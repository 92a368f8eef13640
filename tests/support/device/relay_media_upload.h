#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace velorin::test {

class SimulatedDevice;

// What a device in a process of its own stores its sealed attachments with
// (`SimulatedDevice::storeMedia`): an upload to the relay on `port` as the
// app makes it, a multipart form to "/api/upload" with the bearer token the
// relay issued the device at its registration, the file passing through a
// temporary file in `workDir`. Answers the address the relay gave; a failed
// upload throws, so the message does not leave without its attachment.
std::function<QString(const QString &name, const QByteArray &sealed)> uploadToRelay(SimulatedDevice &device,
                                                                                    quint16 port, QString workDir);

} // namespace velorin::test
