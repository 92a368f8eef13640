/*
 * Derives the cache keys of a message's media and moves the files between the local cache, the
 * server and the other device. The keys from slotsFor decide what missingSlots looks up, and
 * tryDownloadFromServer asks that before and after its download. On the way out sealFile turns a
 * file into encrypted base64 text and chunksOf cuts such text into pieces; on the way in
 * storeMedia lets computeProcessMedia reverse both steps into a temporary file, then offers that
 * file to the cache. Nothing is kept between calls, and the coroutines take their arguments by
 * value because they still need them after a suspension.
 */
#include "infra/sync/media_sync_handler.h"

#include "core/crypto/crypto_utils.h"
#include "core/crypto/strict_codec.h"
#include "core/utils/async.h"
#include "core/utils/failure_description.h"
#include "core/utils/file_system_exception.h"
#include "core/utils/log.h"
#include "core/utils/media_optimizer.h"
#include "core/utils/private_files.h"
#include "core/utils/run_in_background.h"
#include "data/local/media_cache.h"
#include "data/local/tables/message_table.h"
#include "data/services/media_caching_service.h"
#include "models/message_media_refs.h"

#include <QFile>

namespace velorin {

namespace {

constexpr const char *kTag = "[MediaSyncHandler]";
// An extension of eleven or more characters is replaced by "bin".
constexpr qsizetype kLongestExtension = 10;

// Blank parts are dropped before anything is numbered, so "a, ,b" yields two URLs that slotsFor
// numbers 0 and 1, not 0 and 2.
QStringList urlsOf(const std::optional<QString> &column) {
    QStringList urls;
    if (!column) return urls;
    for (const auto &part : column->split(QLatin1Char(','))) {
        const QString url = part.trimmed();
        if (!url.isEmpty()) urls.append(url);
    }
    return urls;
}

bool isPlainExtension(const QString &ext) {
    if (ext.isEmpty() || ext.size() > kLongestExtension) return false;
    // isLetterOrNumber alone would also accept letters and digits of other scripts, so the ASCII
    // bound comes first. Path separators and dots fail the second test.
    for (const QChar c : ext)
        if (c.unicode() > 127 || !c.isLetterOrNumber()) return false;
    return true;
}

QString fileExtension(const std::optional<QString> &fileName) {
    if (!fileName) return QStringLiteral("bin");
    // Only the part after the last dot counts: "a.tar.gz" gives "gz". A name ending in a dot
    // leaves an empty extension, which isPlainExtension turns down, so it becomes "bin".
    const qsizetype dot = fileName->lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return QStringLiteral("bin");
    const QString ext = fileName->mid(dot + 1);
    return isPlainExtension(ext) ? ext : QStringLiteral("bin");
}

// The caller does not wait for the removal, and the result of QFile::remove is ignored.
void removeLater(const QString &path) {
    auto remove = [path] { QFile::remove(path); };
    detach(runInBackground(std::move(remove)), kTag);
}

} // namespace

void computeProcessMedia(MediaProcessParams params) {
    const auto sealed = decodeBase64Strict(params.chunks.join(QString()));
    // Frees the chunk texts before decryption allocates its own buffers, so a large item is held
    // in fewer copies at once.
    params.chunks.clear();
    if (!sealed) throw FileSystemException(QStringLiteral("the media is not base64"));
    // Decoding and decryption come before the file is opened, so when either throws, nothing has
    // been written to the output path.
    const QByteArray plain = CryptoUtils::decryptBytes(*sealed, params.key);
    QFile file(params.outputPath);
    // QFile buffers its writes, so a full disk may show up only at the flush; without that check a
    // cut-off file could pass as complete.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(plain) != plain.size() || !file.flush())
        throw FileSystemException(QStringLiteral("cannot write ") + params.outputPath + QStringLiteral(": ") +
                                  file.errorString());
}

// The keys must stay stable, since they are how cached files are found again: message "m" with two
// images and a video gives "m::0", "m::1" and "m::v0".
QList<MediaSlot> MediaSyncHandler::slotsFor(const MessageEntry &row) {
    QList<MediaSlot> slots;
    const QStringList images = urlsOf(row.imageUrl);
    for (qsizetype i = 0; i < images.size(); ++i)
        slots.append(
            {row.id + QStringLiteral("::") + QString::number(i), QStringLiteral("jpg"), QStringLiteral("img")});
    const QStringList videos = urlsOf(row.videoUrl);
    for (qsizetype i = 0; i < videos.size(); ++i)
        slots.append(
            {row.id + QStringLiteral("::v") + QString::number(i), QStringLiteral("mp4"), QStringLiteral("vid")});
    const QStringList gifs = urlsOf(row.gifUrl);
    // A lone GIF is keyed by the bare message id; the "::g" numbering starts only with a second
    // one, so "m" becomes "m::g0" and "m::g1".
    if (gifs.size() == 1) slots.append({row.id, QStringLiteral("gif"), QStringLiteral("gif")});
    if (gifs.size() > 1)
        for (qsizetype i = 0; i < gifs.size(); ++i)
            slots.append(
                {row.id + QStringLiteral("::g") + QString::number(i), QStringLiteral("gif"), QStringLiteral("gif")});
    // Audio and file hold a single URL each, so these columns are neither split at commas nor
    // trimmed.
    if (row.audioUrl && !row.audioUrl->isEmpty()) slots.append({row.id, QStringLiteral("m4a"), QStringLiteral("aud")});
    if (row.fileUrl && !row.fileUrl->isEmpty())
        slots.append({row.id, fileExtension(row.fileName), QStringLiteral("file")});
    return slots;
}

// Must agree with the keys that slotsFor gives to the first image and the first video.
QString MediaSyncHandler::legacyCacheKey(const QString &messageId, const QString &kind) {
    if (kind == QLatin1String("img")) return messageId + QStringLiteral("::0");
    if (kind == QLatin1String("vid")) return messageId + QStringLiteral("::v0");
    return messageId;
}

QStringList MediaSyncHandler::chunksOf(const QString &base64) {
    QStringList chunks;
    // A text of 600,000 characters gives pieces of 262,144, 262,144 and 75,712; an empty text
    // gives no piece at all.
    for (qsizetype from = 0; from < base64.size(); from += kChunkChars) chunks.append(base64.mid(from, kChunkChars));
    return chunks;
}

QList<MediaSlot> MediaSyncHandler::missingSlots(const MessageEntry &row, MediaCache &cache) {
    QList<MediaSlot> missing;
    for (const auto &slot : slotsFor(row))
        if (!cache.localPathFor(slot.cacheKey)) missing.append(slot);
    return missing;
}

QCoro::Task<bool> MediaSyncHandler::tryDownloadFromServer(MessageEntry row,
                                                          std::shared_ptr<MediaCachingService> caching,
                                                          std::shared_ptr<MediaCache> cache) {
    // Also true for a message that has no media, because it has no slots to miss.
    if (missingSlots(row, *cache).isEmpty()) co_return true;
    MessageMediaRefs refs;
    refs.messageId = row.id;
    refs.roomId = row.chatId;
    refs.fileName = row.fileName;
    refs.fileUrl = row.fileUrl;
    refs.imageUrl = row.imageUrl;
    refs.videoUrl = row.videoUrl;
    refs.audioUrl = row.audioUrl;
    refs.gifUrl = row.gifUrl;
    refs.groupContentKey = row.groupContentKey;
    try {
        co_await caching->cacheMediaIfAny(std::move(refs));
    } catch (...) {
        logTagged(kTag) << "server re-download failed for " + row.id + ": " +
                               describeFailure(std::current_exception());
    }
    // The cache is asked again instead of relying on the call having returned: a download that
    // brought only some of the items still yields false.
    co_return missingSlots(row, *cache).isEmpty();
}

QCoro::Task<QString> MediaSyncHandler::sealFile(QString path, QByteArray syncKey) {
    auto seal = [path, syncKey]() -> QString {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw FileSystemException(QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString());
        // Checked before readAll, so an oversized file is refused without being loaded into
        // memory.
        if (file.size() > MediaOptimizer::kMaxMediaBytes)
            throw FileSystemException(QStringLiteral("larger than any media the other device takes: ") + path);
        const QByteArray sealed = CryptoUtils::encryptBytes(file.readAll(), syncKey);
        return QString::fromLatin1(sealed.toBase64());
    };
    auto text = co_await runInBackground(std::move(seal));
    co_return text;
}

QCoro::Task<void> MediaSyncHandler::storeMedia(MediaSlot slot, QStringList chunks, QByteArray syncKey,
                                               std::shared_ptr<MediaCache> cache, QString temporaryFolder) {
    // Declared outside the try block so that the cleanup below can see it; it stays empty when
    // creating the file failed.
    QString temporaryPath;
    try {
        // A fresh file of this call alone: a name made from the key would let
        // two stores of one key, or a key chosen by the other side, meet.
        temporaryPath = PrivateFiles::create(temporaryFolder, QStringLiteral("sync_"), QStringLiteral(".") + slot.ext);
        auto params = MediaProcessParams{std::move(chunks), std::move(syncKey), temporaryPath};
        // The lambda is mutable so that it can move the chunks on; a const capture would be
        // copied, and clearing them in computeProcessMedia would then free nothing.
        auto process = [params = std::move(params)]() mutable { computeProcessMedia(std::move(params)); };
        co_await runInBackground(std::move(process));
        auto stored = co_await cache->cacheLocalFile(slot.ext, slot.cacheKey, temporaryPath);
        // Thrown only to reach the handler below, so that a refusal by the cache is logged like
        // any other failure.
        if (!stored) throw FileSystemException(QStringLiteral("the media cache did not take the file"));
    } catch (...) {
        logTagged(kTag) << "store failed for " + slot.cacheKey + ": " + describeFailure(std::current_exception());
    }
    // Reached after success and failure alike, and only once the cache call has finished with the
    // path.
    if (!temporaryPath.isEmpty()) removeLater(temporaryPath);
}

} // namespace velorin
