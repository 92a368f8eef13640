#pragma once

#include <QCache>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>

#include <memory>

namespace velorin {

class MediaCache;

// Round profile photos out of the media cache, for every avatar on screen:
// the file cached for an owner (a phone or a group id) is decoded, scaled to
// cover the circle and clipped once per owner, address and size, and kept
// for the next paint. Asking for an owner's photo also has the cache fetch
// it once per owner and address (a known address with its file present
// costs nothing); until the file is there the caller draws its placeholder.
// `changed` follows every change of the cache, so painters ask again.
class AvatarPhotos : public QObject {
    Q_OBJECT
public:
    explicit AvatarPhotos(std::shared_ptr<MediaCache> cache, QObject *parent = nullptr);

    // Null when the address is empty or no usable file is cached yet.
    // `sizePx` is in device pixels.
    QPixmap photo(const QString &ownerId, const QString &photoUrl, int sizePx);

    // The cover-scaled circle of the image in `path`; null when it cannot be read.
    static QPixmap roundPhoto(const QString &path, int sizePx);

Q_SIGNALS:
    void changed();

private:
    void ensureCached(const QString &ownerId, const QString &photoUrl);
    void cacheChanged();

    std::shared_ptr<MediaCache> m_cache;
    QCache<QString, QPixmap> m_photos;
    // Owners and addresses whose photo was looked up and is not there.
    QSet<QString> m_missing;
    QSet<QString> m_requested;
};

} // namespace velorin
