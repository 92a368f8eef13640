#pragma once

#include "models/message.h"

#include <QList>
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

// Every photo of the messages, taken in their order (oldest first for the
// pager), each message's photos in their own order.
QList<PhotoEntry> photoEntriesOf(const QList<Message> &messages);
// The place of the message's photo at `index` in `photos`; 0 when it is not
// there.
int photoPosition(const QList<PhotoEntry> &photos, const QString &messageId, int index);

} // namespace velorin
