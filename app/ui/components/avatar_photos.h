#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

namespace velorin {

class MediaCache;

// Round profile photos out of the media cache, for every avatar on screen:
// the file cached for an owner (a phone or a group id) is decoded off the UI
// thread at the size drawn, its middle cut to cover the circle, once per
// owner, address and size, and kept for the next paint. A file that is no
// picture, states more pixels than any photo has or is too thin to cover a
// circle is refused before decoding, once per owner and address. Asking for an owner's photo also has
// the cache fetch it once per owner and address (a known address with its
// file present costs nothing). Until the photo is decoded the caller draws
// its placeholder; after a change of the cache a kept photo is drawn while
// it is decoded again. `changed` follows every change of the cache and
// every decoded photo, so painters ask again.
class AvatarPhotos : public QObject {
    Q_OBJECT
public:
    explicit AvatarPhotos(std::shared_ptr<MediaCache> cache, QObject *parent = nullptr);

    // Null when the address is empty or no usable photo is decoded yet.
    // `sizePx` is in device pixels.
    QPixmap photo(const QString &ownerId, const QString &photoUrl, int sizePx);

    // The circle covered by the middle of the image in `path`; null when it
    // cannot be read, states too many pixels or is too thin to cover it.
    // Blocking: call it off the UI thread.
    static QImage roundPhoto(const QString &path, int sizePx);

Q_SIGNALS:
    void changed();

protected:
    // The round photo of the file, decoded on a pool thread.
    virtual QCoro::Task<QImage> decodeRound(QString path, int sizePx);

private:
    struct Kept {
        QPixmap photo;
        // The change of the cache it was decoded after.
        int generation = 0;
    };

    void ensureCached(const QString &ownerId, const QString &photoUrl);
    void decode(const QString &owner, const QString &key, const QString &ownerId, int sizePx);
    QCoro::Task<void> decodeInBackground(QString owner, QString key, QString path, int sizePx);
    void cacheChanged();

    std::shared_ptr<MediaCache> m_cache;
    QCache<QString, Kept> m_photos;
    // Owners and addresses whose photo was looked up and is not there or not usable.
    QSet<QString> m_missing;
    QSet<QString> m_requested;
    // Photos being decoded, by owner, address and size.
    QSet<QString> m_decoding;
    int m_generation = 0;
};

} // namespace velorin
