#pragma once

#include "data/services/media_batch.h"
#include "l10n/app_localizations.h"
#include "models/location_data.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

namespace platform {
class LocationService;
}

// The chat screen's sends of anything but typed text and stickers: every
// medium becomes one task of the media outbox, which takes the reply target
// the user chose and clears it; a location is sent at once as a message,
// with no reply. Lives as a child of its screen: work that ends after the
// screen closed shows nothing.
class ChatMediaSender : public QObject {
    Q_OBJECT
public:
    // What a dropped file is sent as.
    enum class DroppedKind { image, video, gif, file };

    struct Services {
        QString roomId;
        std::function<QString()> myPhone;
        // Reads the screen's reply target and clears it.
        std::function<std::optional<QString>()> takeReply;
        // Stores one task in the media outbox; completes once it is stored.
        std::function<QCoro::Task<void>(MediaBatch batch)> enqueue;
        // Sends the location message; raises when it could not be sent.
        std::function<QCoro::Task<void>(QString myPhone, LocationData location)> sendLocation;
        // Null: the location reads as switched off.
        std::shared_ptr<platform::LocationService> location;
        // A short notice at the bottom of the window.
        std::function<void(QString text)> showNotice;
        AppLocalizations strings = AppLocalizationsEn();
    };

    explicit ChatMediaSender(Services services, QObject *parent = nullptr);

    // Sorted as the gallery sorts its picks, with what no viewer shows sent
    // as a file: the gallery's video kinds, ".gif", the photo kinds a
    // viewer decodes, anything else a file (any case).
    static DroppedKind kindOfDropped(const QString &path);
    // The last part of a path after its last "/" or "\".
    static QString fileNameOf(const QString &path);

    // Each completes once the task is stored.
    QCoro::Task<void> sendImage(QString file);
    QCoro::Task<void> sendFile(QString file);
    // Each starts storing the task and returns at once.
    void sendVideo(QString file);
    void sendGif(QString file);
    void sendAudio(QString file, QList<double> samples);
    void sendMediaBatch(QStringList images, QStringList videos, QStringList gifs);
    QCoro::Task<void> shareLocation();
    // Files dropped on the window, one after the other in the given order;
    // a file over the size limit is refused with a notice.
    QCoro::Task<void> sendDropped(QStringList files);

private:
    // The task's chat, my phone and the reply target, which is cleared.
    MediaBatch newBatch();
    void startEnqueue(MediaBatch batch);
    void tell(const QString &text);

    Services m_services;
};

} // namespace velorin
