#pragma once

#include <QString>

namespace velorin {

// One photo of a chat: the message that carries it, its place among that
// message's photo URLs (counted after the empty items were dropped) and its
// URL as the message stores it.
struct PhotoEntry {
    QString messageId;
    int index = 0;
    QString url;

    // The media cache key of the photo: the id, "::" and the index.
    QString cacheKey() const;
    bool operator==(const PhotoEntry &other) const = default;
};

} // namespace velorin
