/*
 * Turns an avatar pose into a PNG file and hands it to the media outbox as a batch of one. send
 * runs in a fixed order: read the avatar's config, render, write the file in the background, then
 * fill in the batch and enqueue it. What it needs from outside comes in through the functions of
 * Services, which from binds to the program's providers.
 */
#include "ui/chat/sticker_sender.h"

#include "composition/providers/providers.h"
#include "core/avatar/avatar_pose.h"
#include "core/avatar/avatar_renderer.h"
#include "core/avatar/avatar_store.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/run_in_background.h"
#include "data/services/media_outbox.h"
#include "state/session_notifier.h"

#include <QDebug>
#include <QDir>
#include <QFile>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin sticker]";

// Written as a new file only: a name taken already (two stickers in one
// millisecond) moves on to the next millisecond. Answers the path, empty
// when nothing could be written.
QString writeNew(const QByteArray &png, const QString &folder, const QString &poseId, qint64 ms) {
    QDir().mkpath(folder);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString path = QDir(folder).filePath(StickerSender::fileNameFor(poseId, ms + attempt));
        QFile file(path);
        // NewOnly makes the open fail when the file exists, so an earlier sticker is never
        // overwritten. If the open fails and no such file is there, the name was not the cause and
        // another one would not help.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFile::exists(path)) continue;
            return {};
        }
        if (file.write(png) != png.size() || !file.flush()) {
            // A partly written file must not stay behind; it is closed first because some
            // platforms refuse to remove an open file.
            file.close();
            QFile::remove(path);
            return {};
        }
        return path;
    }
    return {};
}

} // namespace

StickerSender::Services StickerSender::Services::from(Providers &providers) {
    Services services;
    services.store = providers.avatarStore();
    services.render = [](AvatarConfig config, const AvatarPose *pose) {
        return renderAvatarPng(std::move(config), false, pose);
    };
    services.folder = providers.platform().paths.outgoingDir();
    auto outbox = providers.mediaOutbox();
    services.enqueue = [outbox](MediaBatch batch) { detachHolding(outbox, outbox->enqueue(std::move(batch)), kTag); };
    auto session = providers.session();
    services.myPhone = [session] { return session->state().get().phone; };
    services.nowMs = [] { return Clock::system()->nowMs(); };
    return services;
}

QString StickerSender::fileNameFor(const QString &poseId, qint64 ms) {
    return QStringLiteral("velorin_sticker_%1_%2.png").arg(poseId).arg(ms);
}

QCoro::Task<void> StickerSender::send(Services services, QPointer<QObject> screen, QString roomId,
                                      const AvatarPose *pose, std::function<std::optional<QString>()> takeReply) {
    if (!pose || !services.store) co_return;
    const std::optional<AvatarConfig> config = services.store->config();
    if (!config) co_return;
    // Copied before the first wait, so the file name does not depend on the pose outliving the
    // render.
    const QString poseId = pose->id;
    auto png = co_await services.render(*config, pose);
    if (!png || png->isEmpty() || !screen) co_return;
    const qint64 ms = services.nowMs();
    auto write = [bytes = *png, folder = services.folder, poseId, ms] { return writeNew(bytes, folder, poseId, ms); };
    const QString path = co_await runInBackground(std::move(write));
    if (path.isEmpty()) {
        qDebug().noquote() << kTag << "the sticker file could not be written";
        co_return;
    }
    MediaBatch batch;
    batch.contactPhone = roomId;
    batch.myPhone = services.myPhone();
    batch.gifs = {path};
    // Taking the reply target clears it, so it is taken only once the file is written; a failure
    // before this leaves it in place. If the screen closed during the write, the sticker still
    // goes out, without a reply.
    if (screen && takeReply) batch.replyToId = takeReply();
    services.enqueue(std::move(batch));
}

} // namespace velorin
