#pragma once

#include <QString>

namespace velorin {

// The cache keys of a message's media. Every writer and reader of the media
// cache names a message's files through these; profile photos are a key
// space of their own, by phone.
class MediaCacheKeys {
public:
    MediaCacheKeys() = delete;

    // The id, "::" and the index (from 0).
    static QString image(const QString &messageId, int index);
    // The id, "::v" and the index.
    static QString video(const QString &messageId, int index);
    // The bare id for the only GIF of a message, else the id, "::g" and the index.
    static QString gif(const QString &messageId, int index, int count);
    // The bare id: the voice message, the file and a single GIF share it.
    static QString single(const QString &messageId) { return messageId; }

    // The extension of an attached file: the text after the name's last ".",
    // "bin" without a name or a ".".
    static QString fileExtension(const QString &fileName);
    // The extension a file the user sends is sealed and kept under: the text
    // after the name's last ".", the whole name when it has none, "bin"
    // without a name.
    static QString sentFileExtension(const QString &fileName);
};

} // namespace velorin
