#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>

namespace velorin {

class MediaCache;
class MediaCachingService;
struct MessageEntry;

// One media item of a message as the media cache keys it.
struct MediaSlot {
    QString cacheKey;
    QString ext;
    // "img", "vid", "gif", "aud" or "file".
    QString kind;

    friend bool operator==(const MediaSlot &, const MediaSlot &) = default;
};

// What the background worker is handed, by copy: the base64 chunks in order,
// the 32-byte sync key and the file to write.
struct MediaProcessParams {
    QStringList chunks;
    QByteArray key;
    QString outputPath;
};

// Joins, decodes and opens the chunks and writes the plaintext; raises on any
// failure. Runs on a pool thread.
void computeProcessMedia(MediaProcessParams params);

// The media of a message as the sync with the phone sees them: its slots,
// which of them the cache lacks, the download from the server, how an
// encrypted file travels in chunks and how received media reach the cache.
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

    // The slots without a usable file: an empty file is as good as none, so
    // a broken copy gets repaired.
    static QList<MediaSlot> missingSlots(const MessageEntry &row, MediaCache &cache);
    // Downloads what is missing with the message's content key; true when
    // nothing is missing afterwards. Never fails.
    static QCoro::Task<bool> tryDownloadFromServer(MessageEntry row, std::shared_ptr<MediaCachingService> caching,
                                                   std::shared_ptr<MediaCache> cache);
    // The file sealed under the sync key as base64. Raises when it cannot be
    // read or is larger than any media the other side takes. Reads and seals
    // on a pool thread, so that a large file does not hold up the screens.
    static QCoro::Task<QString> sealFile(QString path, QByteArray syncKey);
    // Opens the chunks into a fresh file in `temporaryFolder` and copies it
    // into the cache under the slot's key and extension. Never fails: a
    // failure is logged and nothing is cached.
    static QCoro::Task<void> storeMedia(MediaSlot slot, QStringList chunks, QByteArray syncKey,
                                        std::shared_ptr<MediaCache> cache, QString temporaryFolder);
};

} // namespace velorin
