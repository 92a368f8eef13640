#pragma once

#include "core/avatar/avatar_config.h"
#include "data/services/media_batch.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class AvatarStore;
class Providers;
struct AvatarPose;

// Sends one pose of the user's avatar as a sticker: rendered off the UI
// thread into a PNG in the program's private folder and queued in the media
// outbox like a GIF, which removes the file once the message has gone out.
class StickerSender {
public:
    struct Services {
        std::shared_ptr<AvatarStore> store;
        std::function<QCoro::Task<std::optional<QByteArray>>(AvatarConfig config, const AvatarPose *pose)> render;
        // The private folder where the sticker file is written.
        QString folder;
        // Queues the batch; started, never awaited.
        std::function<void(MediaBatch batch)> enqueue;
        std::function<QString()> myPhone;
        std::function<qint64()> nowMs;

        static Services from(Providers &providers);
    };

    // The file name the media pipeline knows a sticker by.
    static QString fileNameFor(const QString &poseId, qint64 ms);

    // Renders and queues `pose` for the chat `roomId` while `screen` lives;
    // `takeReply` reads and clears the screen's reply target. Nothing is sent
    // without an avatar or when rendering gives nothing (the reply target is
    // kept then); a file that cannot be written ends the send. Completes once
    // the batch has been handed to the outbox.
    static QCoro::Task<void> send(Services services, QPointer<QObject> screen, QString roomId, const AvatarPose *pose,
                                  std::function<std::optional<QString>()> takeReply);
};

} // namespace velorin
