#pragma once

#include "models/message.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace velorin {

// One photo or video of the media gallery.
struct MediaEntry {
    QString messageId;
    // Its place among the message's photo URLs or video URLs, counted after
    // the empty items were dropped.
    int index = 0;
    QString url;
    bool isVideo = false;
    QDateTime timestamp;

    // The photo key ("id::0") or the video key ("id::v0") of the media cache.
    QString cacheKey() const;
};

// The entries of the messages in their order (newest first for the gallery):
// each message's photos, then its videos. GIFs, voice and files are not
// part of the gallery.
QList<MediaEntry> mediaEntriesOf(const QList<Message> &messages);

} // namespace velorin
