#pragma once

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace velorin {

// The local files of chat media and profile photos, indexed by cache key
// (see media_cache_keys.h). Lookups answer at once; downloads and copies log
// their own failure and answer none, never raising. `changed` follows every
// change of the index.
class MediaCache : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MediaCache() override = default;

    // The file of a message's media key when it exists and is not empty; an
    // entry whose file is missing or empty is dropped.
    virtual std::optional<QString> localPathFor(const QString &key) = 0;
    // The cached profile photo of the phone, likewise. Profile photos are a
    // key space apart: no message key names one.
    virtual std::optional<QString> profilePhotoPath(const QString &phone) = 0;
    // Whether the key's file exists (an empty one counts); an entry whose file
    // is missing is dropped.
    virtual bool isCached(const QString &key) = 0;
    // Which of `keys` have their file, as `isCached` answers each, the files
    // looked for off the UI thread all at once: a screen over many media
    // asks once instead of testing a file per item. Nothing is dropped here;
    // the next lookup of a key whose file is gone drops it.
    virtual QCoro::Task<QSet<QString>> cachedAmong(QStringList keys) = 0;

    // Downloads `url` under `key` with `extension`, opening it with the
    // 32-byte `decryptionKey` when one is given. A key whose file is there is
    // answered without a download; a second call for a key whose download
    // runs waits for it.
    virtual QCoro::Task<std::optional<QString>> cacheFromUrl(QString extension, QString key, QString url,
                                                             std::optional<QByteArray> decryptionKey) = 0;
    // Copies a local file in under `key`.
    virtual QCoro::Task<std::optional<QString>> cacheLocalFile(QString extension, QString key, QString sourcePath) = 0;

    // One cached profile photo per phone; the URL last cached is remembered in the preference
    // "profile_photo_url_" and the phone. The same URL with its file present
    // answers the cached path; another URL evicts the old file and downloads
    // the new one. None when the download fails or the old file cannot be
    // deleted.
    virtual QCoro::Task<std::optional<QString>> cacheProfilePhoto(QString phone, QString photoUrl) = 0;

    // Removes one entry of a message's media and its file. In these three, a
    // file that cannot be deleted keeps its entry and, once the others are
    // done, fails the call with `CachedFilesKeptException`, which names the
    // files that stayed.
    virtual QCoro::Task<void> evict(QString key) = 0;
    // Removes every cached file of the message and its index entries.
    virtual QCoro::Task<void> evictForMessage(QString messageId) = 0;
    // Removes every cached file, the index entries and the stored index.
    virtual QCoro::Task<void> clearAll() = 0;

Q_SIGNALS:
    void changed();
};

} // namespace velorin
