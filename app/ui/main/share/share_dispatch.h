#pragma once

#include "data/services/media_batch.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace velorin {

struct ShareState;

// Shared files by kind, each list in the order the files came.
struct SortedShareFiles {
    QStringList images;
    QStringList videos;
    QStringList gifs;
    // Anything that is none of the above, sent as a file.
    QStringList plain;
};

// Sends a share to the chosen chats: per chat its text as a message, its
// pictures, videos and GIFs as one media task, and each other file as a task
// of its own. Nothing is waited for; the sinks start the work.
class ShareDispatch {
public:
    struct Sinks {
        std::function<void(const QString &roomId, const QString &text)> sendText;
        std::function<void(MediaBatch batch)> enqueue;
        // The file's size in bytes.
        std::function<qint64(const QString &path)> fileSize;
    };

    // By the ending of the path in lower case.
    static SortedShareFiles sortFiles(const QStringList &paths);
    // `chatIds` in the order they are served; `myPhone` is the sender.
    static void send(const ShareState &share, const QStringList &chatIds, const QString &myPhone, const Sinks &sinks);
    // What follows the last "/".
    static QString fileName(const QString &path);
};

} // namespace velorin
