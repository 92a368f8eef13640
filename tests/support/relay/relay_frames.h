#pragma once

#include "support/relay/relay_directory.h"

#include <optional>
#include <string>

namespace velorin::test {

struct RelayConnection;

// Reading and building the relay's frames. The relay reads leniently: a
// field of another kind counts as absent.
std::string toStd(const QString &text);
QString textOf(const RelayJson &frame, const char *key);
std::optional<qint64> numberOf(const RelayJson &frame, const char *key);
// The texts of the array under `key`; other entries are skipped.
QStringList textsOf(const RelayJson &frame, const char *key);
RelayJson framed(const char *type);

// One job of the relay for frames from registered devices.
class RelayFrameHandler {
public:
    virtual ~RelayFrameHandler() = default;
    // False when the frame's type is not this handler's.
    virtual bool handle(int connectionId, const RelayConnection &from, const QString &type,
                        const RelayJson &frame) = 0;
};

} // namespace velorin::test
