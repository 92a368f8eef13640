#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace velorin {

struct MessageEntry;

// One media item of a message as the media cache keys it.
struct MediaSlot {
    QString cacheKey;
    QString ext;
    // "img", "vid", "gif", "aud" or "file".
    QString kind;

    friend bool operator==(const MediaSlot &, const MediaSlot &) = default;
};

// What the media sync with the phone knows of a message's media without the
// cache: its slots, the key of a chunk that names none, and how an encrypted
// file travels in chunks.
class MediaSyncHandler {
public:
    MediaSyncHandler() = delete;

    // Base64 characters per "sync-media" frame.
    static constexpr int kChunkChars = 262'144;

    // Images, videos, GIFs, audio, then the file. The file's extension comes
    // from its name only when it is a plain word of letters and digits, so a
    // name cannot steer where the cached file goes.
    static QList<MediaSlot> slotsFor(const MessageEntry &row);
    // The cache key of a chunk without "cacheKey": the first image or video
    // of the message, else the message itself.
    static QString legacyCacheKey(const QString &messageId, const QString &kind);
    // The base64 text cut into frame pieces, the last one shorter.
    static QStringList chunksOf(const QString &base64);
};

} // namespace velorin
