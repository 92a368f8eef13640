/*
 * Turns one share into calls on the sinks. `send` sorts the paths once, then goes through the
 * chats in the given order; for each it sends the text first, then queues one batch with the
 * pictures, videos and GIFs, then one batch per remaining file.
 */
#include "ui/main/share/share_dispatch.h"

#include "state/share_state.h"

namespace velorin {

namespace {

// Case counts here, so `sortFiles` passes the lower-case path but stores the original.
bool endsWithAny(const QString &path, std::initializer_list<const char *> endings) {
    for (const char *ending : endings)
        if (path.endsWith(QLatin1String(ending))) return true;
    return false;
}

} // namespace

SortedShareFiles ShareDispatch::sortFiles(const QStringList &paths) {
    SortedShareFiles sorted;
    for (const QString &path : paths) {
        const QString lower = path.toLower();
        if (endsWithAny(lower, {".mp4", ".mov", ".avi"}))
            sorted.videos.append(path);
        else if (endsWithAny(lower, {".gif"}))
            sorted.gifs.append(path);
        else if (endsWithAny(lower, {".jpg", ".jpeg", ".png", ".webp"}))
            sorted.images.append(path);
        else
            sorted.plain.append(path);
    }
    return sorted;
}

QString ShareDispatch::fileName(const QString &path) {
    // Without a slash `lastIndexOf` gives -1, so the cut starts at 0 and the whole path is the
    // name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

void ShareDispatch::send(const ShareState &share, const QStringList &chatIds, const QString &myPhone,
                         const Sinks &sinks) {
    const SortedShareFiles files = sortFiles(share.files);
    for (const QString &chatId : chatIds) {
        if (share.text) sinks.sendText(chatId, *share.text);
        // A share of text or plain files alone queues no empty media batch.
        if (!files.images.isEmpty() || !files.videos.isEmpty() || !files.gifs.isEmpty()) {
            MediaBatch media;
            media.contactPhone = chatId;
            media.myPhone = myPhone;
            media.images = files.images;
            media.videos = files.videos;
            media.gifs = files.gifs;
            sinks.enqueue(std::move(media));
        }
        for (const QString &path : files.plain) {
            MediaBatch file;
            file.contactPhone = chatId;
            file.myPhone = myPhone;
            file.file = path;
            file.fileName = fileName(path);
            // The size is asked once per chat and file.
            file.fileSizeBytes = sinks.fileSize(path);
            sinks.enqueue(std::move(file));
        }
    }
}

} // namespace velorin
