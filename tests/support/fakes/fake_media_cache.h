#pragma once

#include "data/local/media_cache.h"

#include <QList>
#include <QMap>
#include <QStringList>

namespace velorin::test {

// Records what it was asked to cache and evict. Profile photos answer
// `cachedPath`; downloads answer the file `served` names for their URL, else
// (like copies) a made-up path; lookups find only what a test put in with
// `putFile`. Evictions succeed unless a test lists the key as failing.
class FakeMediaCache : public MediaCache {
public:
    struct ProfilePhoto {
        QString phone;
        QString photoUrl;
    };

    struct Download {
        QString extension;
        QString key;
        QString url;
        std::optional<QByteArray> decryptionKey;
    };

    std::optional<QString> localPathFor(const QString &key) override;
    std::optional<QString> profilePhotoPath(const QString &phone) override;
    bool isCached(const QString &key) override;
    QCoro::Task<QSet<QString>> cachedAmong(QStringList keys) override;
    QCoro::Task<std::optional<QString>> cacheFromUrl(QString extension, QString key, QString url,
                                                     std::optional<QByteArray> decryptionKey) override;
    QCoro::Task<std::optional<QString>> cacheLocalFile(QString extension, QString key, QString sourcePath) override;
    QCoro::Task<std::optional<QString>> cacheProfilePhoto(QString phone, QString photoUrl) override;
    QCoro::Task<void> evict(QString key) override;
    QCoro::Task<void> evictForMessage(QString messageId) override;
    QCoro::Task<void> clearAll() override;

    // Lists a message file under `key` and tells the watchers.
    void putFile(const QString &key, const QString &path);

    QMap<QString, QString> files;
    QMap<QString, QString> served;
    std::optional<QString> cachedPath = QStringLiteral("/cache/profile_photo.jpg");
    bool fail = false;
    // Each eviction of a key listed here fails once (and takes it off the list).
    QStringList failingEvictions;
    // Files that cannot be deleted, as the disk cache names them when it
    // fails: per message for its eviction, and for the clearing.
    QMap<QString, QStringList> stuckFilesOf;
    QStringList stuckFilesOfAll;
    QList<ProfilePhoto> profilePhotos;
    QList<Download> downloads;
    QStringList copiedKeys;
    QStringList evictedKeys;
    QStringList evictedMessages;
    int clears = 0;
    // Lookups of one key each (`isCached`), and questions about many at once.
    int singleLookups = 0;
    int manyKeyLookups = 0;
};

} // namespace velorin::test
