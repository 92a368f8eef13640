#pragma once

#include "infra/sync/media_sync_handler.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace velorin {

// Collects the "sync-media" chunks of incoming media, one buffer per cache
// key, and hands over a media item once all its chunks are there. Only the
// slots the caller allows can be filled (those of the message it asked the
// other device for), and the bounds follow from the largest media accepted,
// so a hostile frame can neither fill memory nor aim at another file.
class MediaChunkAssembler {
public:
    struct Limits {
        // Chunks of one item: the sealed base64 text of the largest media
        // accepted, cut into frame pieces.
        int maxChunks;
        // Characters held in all buffers together: one largest item.
        qint64 maxBufferedChars;
        static Limits forLargestMedia();
    };

    struct Chunk {
        QString messageId;
        // None or empty: the key follows from the message and the kind.
        std::optional<QString> cacheKey;
        QString kind;
        qint64 index = 0;
        qint64 total = 1;
        QString data;
    };

    struct Completed {
        // The extension comes from here, never from a frame.
        MediaSlot slot;
        QStringList chunks;
    };

    MediaChunkAssembler();
    explicit MediaChunkAssembler(Limits limits);

    // The finished item when this chunk was its last missing one. A chunk
    // without a message, with an index or total out of bounds, longer than
    // one frame piece, over the buffered bound, or for a slot not in
    // `allowed` is dropped. A new total for a key starts its collection afresh.
    std::optional<Completed> add(const Chunk &chunk, const QList<MediaSlot> &allowed);
    void clear();
    qint64 bufferedChars() const { return m_bufferedChars; }

private:
    struct Buffer {
        QStringList chunks;
        qint64 chars = 0;
    };

    void drop(const QString &cacheKey);

    Limits m_limits;
    std::map<QString, Buffer> m_buffers;
    qint64 m_bufferedChars = 0;
};

} // namespace velorin
