#pragma once

#include <QString>

namespace velorin {

// A place in a chat's order: messages are ordered by time, and messages of
// the same millisecond by id, so every message has exactly one place.
struct MessageCursor {
    qint64 timestamp = 0;
    QString id;

    bool operator==(const MessageCursor &) const = default;
};

} // namespace velorin
