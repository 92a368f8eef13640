/*
 * Turns picked, recorded or dropped files into media outbox tasks, and the current position into a
 * location message. A media send starts from newBatch, which takes the reply target, adds its
 * medium and passes the batch to the enqueue callback; some sends wait for the store, others
 * detach it. Where the sender is used again after a wait, a QPointer shows whether it still
 * exists, as its screen may have closed.
 */
#include "ui/chat/chat_media_sender.h"

#include "core/utils/async.h"
#include "core/utils/log.h"
#include "core/utils/media_optimizer.h"
#include "core/utils/run_in_background.h"
#include "l10n/chat_input_texts.h"
#include "l10n/chat_media_texts.h"
#include "ui/chat/input/gallery_picks.h"

#include <velorin/platform/location_service.h>

#include <QFileInfo>
#include <QPointer>

#include <exception>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin media]";

const QStringList &droppedImageExtensions() {
    static const QStringList extensions{QStringLiteral("bmp"), QStringLiteral("jpeg"), QStringLiteral("jpg"),
                                        QStringLiteral("png"), QStringLiteral("webp")};
    return extensions;
}

// The file's length, or none when it is not a readable file.
std::optional<qint64> fileLength(const QString &path) {
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) return std::nullopt;
    return info.size();
}

} // namespace

ChatMediaSender::ChatMediaSender(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services)) {}

ChatMediaSender::DroppedKind ChatMediaSender::kindOfDropped(const QString &path) {
    // Lower case makes "Photo.JPG" count as jpg, and so as an image. Just the part after the last
    // dot is looked up, so "notes.tar.gz" is judged by gz.
    const QString extension = QFileInfo(fileNameOf(path)).suffix().toLower();
    if (gallery_picks::videoExtensions().contains(extension)) return DroppedKind::video;
    if (extension == QLatin1String("gif")) return DroppedKind::gif;
    if (droppedImageExtensions().contains(extension)) return DroppedKind::image;
    return DroppedKind::file;
}

QString ChatMediaSender::fileNameOf(const QString &path) {
    // A missing separator gives -1, so the larger index is the last separator of either sort. For
    // "C:\pics\a.png" the two are -1 and 7, and the name starts at 8.
    const qsizetype separator = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return separator < 0 ? path : path.mid(separator + 1);
}

// Call this once per task and after the checks that can refuse a file: takeReply clears the
// target, so a second call would find none.
MediaBatch ChatMediaSender::newBatch() {
    MediaBatch batch;
    batch.contactPhone = m_services.roomId;
    batch.myPhone = m_services.myPhone();
    batch.replyToId = m_services.takeReply();
    return batch;
}

void ChatMediaSender::startEnqueue(MediaBatch batch) {
    detach(m_services.enqueue(std::move(batch)), kTag);
}

QCoro::Task<void> ChatMediaSender::sendImage(QString file) {
    MediaBatch batch = newBatch();
    batch.images = {file};
    co_await m_services.enqueue(std::move(batch));
}

void ChatMediaSender::sendVideo(QString file) {
    MediaBatch batch = newBatch();
    batch.videos = {file};
    startEnqueue(std::move(batch));
}

void ChatMediaSender::sendGif(QString file) {
    MediaBatch batch = newBatch();
    batch.gifs = {file};
    startEnqueue(std::move(batch));
}

void ChatMediaSender::sendAudio(QString file, QList<double> samples) {
    MediaBatch batch = newBatch();
    batch.audio = file;
    batch.audioSamples = std::move(samples);
    startEnqueue(std::move(batch));
}

void ChatMediaSender::sendMediaBatch(QStringList images, QStringList videos, QStringList gifs) {
    MediaBatch batch = newBatch();
    batch.images = std::move(images);
    batch.videos = std::move(videos);
    batch.gifs = std::move(gifs);
    startEnqueue(std::move(batch));
}

QCoro::Task<void> ChatMediaSender::sendFile(QString file) {
    QPointer self(this);
    // The lambda has its own copy of the path, so the background work needs nothing from the
    // sender.
    auto measure = [file] { return fileLength(file); };
    const std::optional<qint64> size = co_await runInBackground(std::move(measure));
    if (!self) co_return;
    if (!size) {
        // The outbox could only fail on it; the reply target stays chosen.
        logTagged(kTag) << "not sending a file that cannot be read";
        co_return;
    }
    MediaBatch batch = newBatch();
    batch.file = file;
    batch.fileName = fileNameOf(file);
    batch.fileSizeBytes = *size;
    co_await m_services.enqueue(std::move(batch));
}

QCoro::Task<void> ChatMediaSender::shareLocation() {
    QPointer self(this);
    const AppLocalizations strings = m_services.strings;
    auto location = m_services.location;
    // Stays false without a location service, so the calls on location further down are not
    // reached with a null pointer.
    bool enabled = false;
    if (location) {
        auto answer = co_await location->isServiceEnabled();
        enabled = answer;
    }
    if (!self) co_return;
    if (!enabled) {
        tell(chat_media_texts::kLocationOff.in(strings));
        co_return;
    }
    using Permission = platform::LocationService::Permission;
    auto permission = co_await location->checkPermission();
    if (!self) co_return;
    // A plain denied is asked about once more. If the request then answers deniedForever, the
    // check after this block handles it.
    if (permission == Permission::denied) {
        permission = co_await location->requestPermission();
        if (!self) co_return;
        if (permission == Permission::denied) {
            tell(chat_media_texts::kLocationDenied.in(strings));
            co_return;
        }
    }
    if (permission == Permission::deniedForever) {
        tell(chat_media_texts::kLocationDeniedForever.in(strings));
        co_return;
    }
    // Collects both ways to fail, a position that is not ok and an exception from locating or
    // sending, for one notice after the try.
    std::optional<QString> failure;
    try {
        auto fix = co_await location->currentPosition();
        if (!self) co_return;
        if (!fix.ok) {
            failure = fix.error;
        } else {
            LocationData data;
            data.lat = fix.position.latitude;
            data.lng = fix.position.longitude;
            // The copied callback stays alive for the whole send, even when the sender and its
            // m_services go away meanwhile.
            auto send = m_services.sendLocation;
            co_await send(m_services.myPhone(), std::move(data));
        }
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (self && failure) tell(chat_media_texts::kLocationFailed.in(strings) + *failure);
}

QCoro::Task<void> ChatMediaSender::sendDropped(QStringList files) {
    QPointer self(this);
    // A file that is too large, or whose check throws, is skipped and the loop goes on. With three
    // pictures dropped on a chosen reply, the first takes the target and the other two go without
    // one, unless the user picks another meanwhile.
    for (const QString &file : files) {
        bool fits = false;
        try {
            fits = co_await MediaOptimizer::isWithinLimit(file);
        } catch (const std::exception &error) {
            if (!self) co_return;
            logTagged(kTag) << "dropped file not sent:" << error.what();
            continue;
        }
        if (!self) co_return;
        if (!fits) {
            tell(chat_input_texts::kFileTooLarge.in(m_services.strings));
            continue;
        }
        switch (kindOfDropped(file)) {
        case DroppedKind::file:
            co_await sendFile(file);
            break;
        case DroppedKind::video:
            sendVideo(file);
            break;
        case DroppedKind::gif:
            sendGif(file);
            break;
        case DroppedKind::image:
            co_await sendImage(file);
            break;
        }
        if (!self) co_return;
    }
}

void ChatMediaSender::tell(const QString &text) {
    // Calling an empty std::function would throw, so a missing callback means no notice.
    if (m_services.showNotice) m_services.showNotice(text);
}

} // namespace velorin
