#include "infra/sync/media_sync_handler.h"

#include "data/local/tables/message_table.h"

namespace velorin {

namespace {

constexpr qsizetype kLongestExtension = 10;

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
    for (const QChar c : ext)
        if (c.unicode() > 127 || !c.isLetterOrNumber()) return false;
    return true;
}

QString fileExtension(const std::optional<QString> &fileName) {
    if (!fileName) return QStringLiteral("bin");
    const qsizetype dot = fileName->lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return QStringLiteral("bin");
    const QString ext = fileName->mid(dot + 1);
    return isPlainExtension(ext) ? ext : QStringLiteral("bin");
}

} // namespace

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
    if (gifs.size() == 1) slots.append({row.id, QStringLiteral("gif"), QStringLiteral("gif")});
    if (gifs.size() > 1)
        for (qsizetype i = 0; i < gifs.size(); ++i)
            slots.append(
                {row.id + QStringLiteral("::g") + QString::number(i), QStringLiteral("gif"), QStringLiteral("gif")});
    if (row.audioUrl && !row.audioUrl->isEmpty()) slots.append({row.id, QStringLiteral("m4a"), QStringLiteral("aud")});
    if (row.fileUrl && !row.fileUrl->isEmpty())
        slots.append({row.id, fileExtension(row.fileName), QStringLiteral("file")});
    return slots;
}

QString MediaSyncHandler::legacyCacheKey(const QString &messageId, const QString &kind) {
    if (kind == QLatin1String("img")) return messageId + QStringLiteral("::0");
    if (kind == QLatin1String("vid")) return messageId + QStringLiteral("::v0");
    return messageId;
}

QStringList MediaSyncHandler::chunksOf(const QString &base64) {
    QStringList chunks;
    for (qsizetype from = 0; from < base64.size(); from += kChunkChars) chunks.append(base64.mid(from, kChunkChars));
    return chunks;
}

} // namespace velorin
