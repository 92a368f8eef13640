#pragma once

#include "data/services/media_batch.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace velorin {

class DefaultMessageRepository;
class LocaleSource;
class MediaCache;
class MediaUploader;

// Turns one batch of picked files into one encrypted chat message: images
// shrunk, every file sealed under one fresh content key for the batch off the
// UI thread and uploaded, then the message with the URLs and the key sent,
// the user's own copies cached under the message's keys and the message's
// first report awaited for a while. Made for one batch.
//
// A batch that names its message id and whose message is already stored
// went out before the process ended: it is not sent again. Temporary files
// (sealed uploads, shrunk photos) are removed whatever happens; the files as
// picked are never touched.
class MediaSendService {
public:
    struct Dependencies {
        std::shared_ptr<DefaultMessageRepository> messages;
        std::shared_ptr<MediaCache> cache;
        std::shared_ptr<MediaUploader> uploader;
        std::shared_ptr<const LocaleSource> locale;
        // Where sealed uploads and shrunk photos are written.
        QString temporaryDir;
        // How long the send waits for the message to leave pending.
        std::chrono::milliseconds transmissionWait = std::chrono::seconds(30);
    };

    // What was uploaded, by kind, for the message's text.
    struct UploadedItems {
        int images = 0;
        int videos = 0;
        int gifs = 0;
        bool audio = false;
        bool file = false;
        // GIFs were given and every one of them is a sticker.
        bool onlyStickers = false;
        std::optional<QString> fileName;
    };

    explicit MediaSendService(Dependencies dependencies);
    ~MediaSendService();

    // A batch that gives nothing does nothing. Fails with the
    // `MediaUploadException` of a failed upload (no message is sent then),
    // with one of cause `TooLarge` when every file was over the size limit,
    // or with the failure of another step.
    QCoro::Task<void> sendMediaBatch(MediaBatch batch);

    // A fresh service runs the batch: what the outbox calls for each task.
    static QCoro::Task<void> sendOne(Dependencies dependencies, MediaBatch batch);

    // The fixed wire text of a message carrying these items.
    static QString messageTextFor(const UploadedItems &items);

    // The file sealed under `key` in the temporary folder as
    // "enc_<µs>.<extension>.enc"; read, sealed and written off the UI thread.
    QCoro::Task<QString> encryptFileForUpload(QString file, QString extension, QByteArray key);
    // Ends when the message is no longer pending, or after the wait.
    QCoro::Task<void> waitForTransmission(QString messageId);

private:
    struct Upload;
    QCoro::Task<QString> sealAndUpload(Upload upload, QByteArray key);

    Dependencies m_deps;
};

} // namespace velorin
