/*
 * Sends a batch of media as one message: items are shrunk where possible, sealed with one content
 * key, uploaded, and then named by their urls in a single stored message. The urls must exist
 * before the message does, and the message id before the own copies can be cached, which fixes the
 * order of the steps. Temporary plaintext and sealed files are removed along the way, also when a
 * step throws. The batch ends by waiting, for a limited time, until the message is no longer
 * pending. A batch that brings its own message id can be run again without storing the message
 * twice.
 */
#include "data/repository/media_send_service.h"

#include "core/crypto/crypto_utils.h"
#include "core/utils/async_event.h"
#include "core/utils/file_system_exception.h"
#include "core/utils/log.h"
#include "core/utils/media_optimizer.h"
#include "core/utils/private_files.h"
#include "core/utils/run_in_background.h"
#include "data/local/disk_media_cache.h"
#include "data/local/media_cache.h"
#include "data/local/media_cache_keys.h"
#include "data/repository/default_message_repository.h"
#include "data/repository/message_attachments.h"
#include "data/services/media_upload_exception.h"
#include "data/services/media_uploader.h"
#include "l10n/app_strings.h"
#include "models/message.h"
#include "models/message_media_refs.h"
#include "models/wire_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>

namespace velorin {

namespace {

constexpr const char *kTag = "[MediaSendService]";

enum class UploadKind { Image, Video, Audio, File };

// An empty list gives no value rather than an empty string, so the message carries no field for a
// kind of media it lacks. Two urls "a" and "b" give "a,b", in upload order.
std::optional<QString> joinedOrNone(const QStringList &urls) {
    if (urls.isEmpty()) return std::nullopt;
    return urls.join(QLatin1Char(','));
}

QString readWriteFailure(const QString &english, const QString &czech, const QString &path) {
    return appStrings().tr2(english, czech).arg(QDir::toNativeSeparators(path));
}

// Read, sealed and written in one job on a pool thread: a video is held in
// memory only there.
// The sealed copy goes into a fresh file of the private folder ("enc_",
// random letters, the extension, ".enc").
QString sealFile(const QString &source, const QString &folder, const QString &extension, const QByteArray &key) {
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        throw FileSystemException(readWriteFailure(QStringLiteral("Cannot read the file: %1"),
                                                   QStringLiteral("Soubor nelze přečíst: %1"), source));
    // The whole file is in memory here, plain and sealed at once, until the job ends.
    const QByteArray sealed = CryptoUtils::encryptBytes(input.readAll(), key);
    input.close();
    const QString target = PrivateFiles::create(folder, QStringLiteral("enc_"), QStringLiteral(".%1.enc").arg(extension));
    QFile output(target);
    // A short write, as on a full disk, counts as a failure too. The partial file is removed here
    // because the caller never learns its name.
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate) || output.write(sealed) != sealed.size()) {
        output.remove();
        throw FileSystemException(readWriteFailure(QStringLiteral("Cannot write the file: %1"),
                                                   QStringLiteral("Soubor nelze zapsat: %1"), target));
    }
    return target;
}

} // namespace

// One item on its way to the server. The file is the plaintext path, the extension names the
// sealed copy, and the file name is set only for the File kind.
struct MediaSendService::Upload {
    UploadKind kind;
    QString file;
    QString extension;
    std::optional<QString> fileName;
};

MediaSendService::MediaSendService(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

MediaSendService::~MediaSendService() = default;

// The service lives in this coroutine's frame, so it outlasts every await of the batch and goes
// away with it. Both arguments are taken by value for the same reason: a reference could dangle
// once the caller moves on.
QCoro::Task<void> MediaSendService::sendOne(Dependencies dependencies, MediaBatch batch) {
    MediaSendService service(std::move(dependencies));
    co_await service.sendMediaBatch(std::move(batch));
}

QCoro::Task<void> MediaSendService::sendMediaBatch(MediaBatch batch) {
    if (batch.isEmpty()) co_return;
    // Only a batch with an id of its own can be a repeat. If the earlier run got as far as storing
    // the message, uploading again would be wasted work.
    if (batch.messageId) {
        auto stored = co_await m_deps.messages->getMessageById(*batch.messageId);
        if (stored) {
            // Stored before the process ended: the repository resends it
            // while it is pending, under the same id. The own copies that
            // were not cached yet come back from the server.
            logTagged(kTag) << "Message" << *batch.messageId << "was stored before; not sent again";
            auto media = MessageMediaRefs::of(*stored);
            co_await m_deps.messages->cacheMediaFromRemote(std::move(media));
            co_await waitForTransmission(*batch.messageId);
            co_return;
        }
    }

    PrivateFiles::ensureFolder(m_deps.temporaryDir);
    // One key seals every item of the batch, and the message carries it in base64 as its content
    // key. A new batch gets a new key.
    const QByteArray key = CryptoUtils::generateContentKey();
    // Shrunk photos are plaintext copies: none outlives the batch.
    QStringList shrunkCopies;
    // Covers every exit by exception or early end. It is declared after the list it refers to, so
    // it runs while that list still exists.
    auto removeCopies = qScopeGuard([&shrunkCopies] {
        for (const auto &copy : shrunkCopies) QFile::remove(copy);
    });

    UploadedItems items;
    QStringList imageUrls, imageFiles, videoUrls, videoFiles, gifUrls, gifFiles;
    std::optional<QString> audioUrl, fileUrl;

    for (const auto &image : batch.images) {
        auto optimised = co_await MediaOptimizer::optimizeImage(image, m_deps.temporaryDir);
        // A path that came back unchanged is the user's own picture and must not be put on the
        // removal list. A real copy is listed before the size check, so one that is left out is
        // removed as well.
        if (optimised != image) shrunkCopies.append(optimised);
        const bool fits = co_await MediaOptimizer::isWithinLimit(optimised);
        if (!fits) {
            logTagged(kTag) << "An image is over the size limit and is left out";
            continue;
        }
        auto upload = Upload{UploadKind::Image, optimised, QStringLiteral("jpg"), std::nullopt};
        auto url = co_await sealAndUpload(std::move(upload), key);
        // The url and its file are appended together, so index i means the same picture in both
        // lists. An item left out adds to neither and leaves no gap.
        imageUrls.append(url);
        imageFiles.append(optimised);
    }
    for (const auto &video : batch.videos) {
        auto optimised = co_await MediaOptimizer::optimizeVideo(video);
        const bool fits = co_await MediaOptimizer::isWithinLimit(optimised);
        if (!fits) {
            logTagged(kTag) << "A video is over the size limit and is left out";
            continue;
        }
        auto upload = Upload{UploadKind::Video, optimised, QStringLiteral("mp4"), std::nullopt};
        auto url = co_await sealAndUpload(std::move(upload), key);
        videoUrls.append(url);
        videoFiles.append(optimised);
    }
    for (const auto &gif : batch.gifs) {
        // Gifs are uploaded as images; only the extension tells them apart on the way up.
        auto upload = Upload{UploadKind::Image, gif, QStringLiteral("gif"), std::nullopt};
        auto url = co_await sealAndUpload(std::move(upload), key);
        gifUrls.append(url);
        gifFiles.append(gif);
    }
    if (batch.audio) {
        auto upload = Upload{UploadKind::Audio, *batch.audio, QStringLiteral("m4a"), std::nullopt};
        auto url = co_await sealAndUpload(std::move(upload), key);
        audioUrl = url;
    }
    // Worked out outside the branch because the cache step further down needs the same extension.
    const QString fileExtension = MediaCacheKeys::sentFileExtension(batch.fileName.value_or(QString()));
    if (batch.file) {
        auto upload = Upload{UploadKind::File, *batch.file, fileExtension, batch.fileName};
        auto url = co_await sealAndUpload(std::move(upload), key);
        fileUrl = url;
    }

    // Counts what was uploaded, not what was asked for: three photos with one over the limit give
    // 2, and the message text says so.
    items.images = int(imageUrls.size());
    items.videos = int(videoUrls.size());
    items.gifs = int(gifUrls.size());
    items.audio = audioUrl.has_value();
    items.file = fileUrl.has_value();
    items.fileName = batch.fileName;
    // The check for an empty list is needed because all_of answers true for one, which would make
    // a batch without gifs a sticker.
    items.onlyStickers =
        !batch.gifs.isEmpty() && std::all_of(batch.gifs.begin(), batch.gifs.end(),
                                             [](const QString &gif) { return WireText::isStickerFile(gif); });
    // Left-out items alone do not fail the batch; it throws only when nothing at all remains. A
    // failed upload has already thrown before this point.
    if (items.images + items.videos + items.gifs == 0 && !items.audio && !items.file) {
        const auto strings = m_deps.locale->strings();
        throw MediaUploadException(strings.tr2(QStringLiteral("The media are too large to send."),
                                               QStringLiteral("Média jsou příliš velká na odeslání.")),
                                   MediaUploadException::Cause::TooLarge);
    }

    MessageAttachments attachments;
    attachments.imageUrl = joinedOrNone(imageUrls);
    attachments.videoUrl = joinedOrNone(videoUrls);
    attachments.gifUrl = joinedOrNone(gifUrls);
    attachments.audioUrl = audioUrl;
    attachments.audioSamples = batch.audioSamples;
    attachments.fileUrl = fileUrl;
    attachments.fileName = batch.fileName;
    attachments.fileSizeBytes = batch.fileSizeBytes;
    attachments.replyToId = batch.replyToId;
    attachments.groupContentKey = QString::fromLatin1(key.toBase64());
    const QString text = messageTextFor(items);
    // The batch's own id is passed on, so a later run of the same batch finds this message at the
    // check near the top.
    auto message = co_await m_deps.messages->sendMessage(batch.myPhone, text, batch.contactPhone,
                                                         std::move(attachments), batch.messageId);

    // Taken from the returned message, since the batch may have come without an id. The cache keys
    // below are built from it.
    const QString id = message.id;
    // The cache index is the position of the url in the joined list, so the sender's own copy
    // stands for the same picture as that url.
    for (int i = 0; i < imageFiles.size(); ++i) {
        auto cached =
            co_await m_deps.cache->cacheLocalFile(QStringLiteral("jpg"), MediaCacheKeys::image(id, i), imageFiles[i]);
        Q_UNUSED(cached);
    }
    for (int i = 0; i < videoFiles.size(); ++i) {
        auto cached =
            co_await m_deps.cache->cacheLocalFile(QStringLiteral("mp4"), MediaCacheKeys::video(id, i), videoFiles[i]);
        Q_UNUSED(cached);
    }
    for (int i = 0; i < gifFiles.size(); ++i) {
        auto cached = co_await m_deps.cache->cacheLocalFile(
            QStringLiteral("gif"), MediaCacheKeys::gif(id, i, int(gifFiles.size())), gifFiles[i]);
        Q_UNUSED(cached);
    }
    if (audioUrl) {
        auto cached =
            co_await m_deps.cache->cacheLocalFile(QStringLiteral("m4a"), MediaCacheKeys::single(id), *batch.audio);
        Q_UNUSED(cached);
    }
    if (fileUrl) {
        auto cached = co_await m_deps.cache->cacheLocalFile(fileExtension, MediaCacheKeys::single(id), *batch.file);
        Q_UNUSED(cached);
    }
    // The copies have been cached and can go now, rather than after the wait for transmission,
    // which is when the guard would run.
    removeCopies.dismiss();
    for (const auto &copy : shrunkCopies) QFile::remove(copy);
    // A sticker is rendered into the private folder for its one message;
    // the cache holds its own copy now.
    for (const auto &gif : batch.gifs)
        if (WireText::isStickerFile(gif) && QFileInfo(gif).absolutePath() == QDir(m_deps.temporaryDir).absolutePath())
            QFile::remove(gif);
    co_await waitForTransmission(id);
}

QString MediaSendService::messageTextFor(const UploadedItems &items) {
    if (items.onlyStickers) return WireText::sticker();
    const int total = items.images + items.videos + items.gifs + (items.audio ? 1 : 0) + (items.file ? 1 : 0);
    if (total == 1 && items.audio) return WireText::voiceMessage();
    if (total == 1 && items.file) return WireText::fileNamed(items.fileName);
    // A single photo, video or gif goes without text. The singular words below are therefore
    // reached only in mixed batches, such as one video with one gif.
    if (total == 1) return QString();
    // Photos together with videos get one common count of everything: two photos and one video
    // give 3.
    if (items.images > 0 && items.videos > 0) return WireText::itemCount(total);
    if (items.videos > 0) return items.videos == 1 ? WireText::video() : WireText::videoCount(items.videos);
    if (items.gifs > 0) return items.gifs == 1 ? WireText::gif() : WireText::gifCount(items.gifs);
    if (items.images > 1) return WireText::photoCount(items.images);
    return WireText::photo();
}

QCoro::Task<QString> MediaSendService::sealAndUpload(Upload upload, QByteArray key) {
    auto sealed = co_await encryptFileForUpload(upload.file, upload.extension, key);
    // Only ciphertext, but nothing keeps it once it is up or refused.
    auto removeSealed = qScopeGuard([sealed] { QFile::remove(sealed); });
    const QMap<QString, QString> noFields;
    switch (upload.kind) {
    case UploadKind::Image: {
        auto url = co_await m_deps.uploader->upload(noFields, QStringLiteral("image"), std::nullopt, sealed);
        co_return url;
    }
    case UploadKind::Video: {
        auto url = co_await m_deps.uploader->upload(noFields, QStringLiteral("video"), std::nullopt, sealed);
        co_return url;
    }
    case UploadKind::Audio: {
        auto url = co_await m_deps.uploader->uploadAudio(sealed);
        co_return url;
    }
    case UploadKind::File: {
        auto url = co_await m_deps.uploader->upload(noFields, QStringLiteral("file"), upload.fileName, sealed);
        co_return url;
    }
    }
    // Every kind returns from its own case above; this only gives the function an end.
    co_return QString();
}

QCoro::Task<QString> MediaSendService::encryptFileForUpload(QString file, QString extension, QByteArray key) {
    // The job holds copies of all it needs, so the pool thread never touches the service. The
    // extension goes through safeExtension first because it becomes part of a file name.
    auto job = [file, folder = m_deps.temporaryDir, extension = DiskMediaCache::safeExtension(extension), key] {
        return sealFile(file, folder, extension, key);
    };
    auto sealed = co_await runInBackground(std::move(job));
    co_return sealed;
}

QCoro::Task<void> MediaSendService::waitForTransmission(QString messageId) {
    // Shared between this coroutine and the signal handler, so the event exists as long as either
    // still holds it.
    auto left = std::make_shared<AsyncEvent>();
    auto *messages = m_deps.messages.get();
    // Connected before the stored status is read. The other way round, a change between the read
    // and the connection would go unseen and the wait would run to its full length.
    const auto connection = QObject::connect(
        messages, &DefaultMessageRepository::messageEvents, messages, [left, messageId](const Message &message) {
            // Any status other than pending ends the wait, whatever the message has become.
            if (message.id == messageId && message.status != MessageStatus::pending) left->set();
        });
    auto disconnect = qScopeGuard([connection] { QObject::disconnect(connection); });
    auto stored = co_await m_deps.messages->getMessageById(messageId);
    if (stored && stored->status != MessageStatus::pending) co_return;
    // Running out of time is logged and not thrown: the message is already stored, and the batch
    // still ends normally. A message not found in the store is waited for in the same way.
    const bool reported = co_await left->wait(m_deps.transmissionWait);
    if (!reported) logTagged(kTag) << "Timeout waiting for transmission of " + messageId;
}

} // namespace velorin
