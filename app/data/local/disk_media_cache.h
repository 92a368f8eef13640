#pragma once

#include "core/config/server_endpoint.h"
#include "core/utils/http_client.h"
#include "core/utils/keyed_serial_executor.h"
#include "core/utils/media_optimizer.h"
#include "core/utils/paths.h"
#include "data/local/media_cache.h"

#include <QHash>
#include <QMap>

#include <functional>

#include <memory>

namespace velorin {

class Preferences;

// The media cache on disk: files in the folder "media_cache" of the
// application-support folder, the index in the preference
// "media_cache_paths_json" (one JSON object from cache key to path), read on
// the first operation and written back whole after each change.
//
// File names follow the key ("msg-1::v1" with "mp4" is "msg-1__v1.mp4") when
// the key is one of the scheme's own forms over a plain id; any other key,
// which a peer may have chosen, is named by the hex SHA-256 of the key, and an
// extension other than 1 to 10 letters and digits becomes "bin". No file is
// written or deleted outside the folder.
//
// Profile photos are a key space of their own, which no message id reaches:
// their files lie in "media_cache/profile_photos", named by the phone, and
// their index is the preference "media_cache_profile_photos_json".
//
// Downloads come only from the program's own server (`server`): an address
// on any other host, first or after a redirect, is refused and logged
// without its query, so that a peer cannot learn the user's network address
// by naming a host of its own. A sealed download streams into a private file
// and is opened piece by piece; its plaintext enters the cache only once the
// tag has checked. At most two downloads run at once, the others wait.
//
// The instance owns the index: a second one over the same preferences would
// overwrite its changes, so it is refused while the first lives. Writes of
// one key (downloads, copies, evictions) run one after another, and evicting
// a message also takes the media whose download was still running. Decryption
// and file copies run on pool threads.
class DiskMediaCache : public MediaCache {
    Q_OBJECT
public:
    static constexpr const char *kIndexPreference = "media_cache_paths_json";
    static constexpr const char *kProfileIndexPreference = "media_cache_profile_photos_json";
    static constexpr const char *kProfileFolderName = "profile_photos";
    static constexpr const char *kProfilePhotoUrlPreference = "profile_photo_url_";
    static constexpr const char *kFolderName = "media_cache";

    // The largest media the program sends, sealed (nonce and tag): a longer
    // download is refused as it arrives.
    static constexpr qint64 kMaxDownloadBytes = MediaOptimizer::kMaxMediaBytes + 12 + 16;
    // A profile photo is a small picture.
    static constexpr qint64 kMaxProfilePhotoBytes = 10LL * 1024 * 1024;
    // Downloads that run at once for the whole program; the others wait.
    static constexpr int kConcurrentDownloads = 2;

    // Connect 10 s, receive 30 s, at most `kMaxDownloadBytes`.
    static HttpClient::Limits defaultLimits();

    // Raises `StateException` while another instance over `preferences` lives.
    DiskMediaCache(std::shared_ptr<Preferences> preferences, Paths paths, ServerEndpoint server);
    DiskMediaCache(std::shared_ptr<Preferences> preferences, Paths paths, ServerEndpoint server,
                   HttpClient::Limits limits);
    ~DiskMediaCache() override;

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

    QString directory() const;
    // Downloads running now, for checks of the limit.
    int runningDownloads() const { return m_runningDownloads; }
    // The name of the key's file in the folder.
    static QString fileNameFor(const QString &key, const QString &extension);
    // The extension when it is 1 to 10 letters and digits, else "bin": what
    // may end a file name this program writes.
    static QString safeExtension(const QString &extension);
    // The extension of a profile photo: from the last segment of the URL's
    // path, "jpg" when it has none or an unsafe one.
    static QString profilePhotoExtension(const QString &photoUrl);

private:
    // The two key spaces: a message's media by cache key, profile photos by phone.
    enum class Space { Messages, ProfilePhotos };
    using Index = QMap<QString, QString>;

    Index &index(Space space);
    std::optional<QString> lookUp(Space space, const QString &key);
    // Drops an entry a lookup found invalid; its write-back is not waited for.
    void dropStale(Space space, const QString &key);
    QCoro::Task<void> writeBack(Space space);
    void announce();
    // Runs one write of a key after those before it, counted as running.
    QCoro::Task<std::optional<QString>> writeOne(Space space, QString key,
                                                 std::function<QCoro::Task<std::optional<QString>>()> write);
    QCoro::Task<std::optional<QString>> download(Space space, QString extension, QString key, QString url,
                                                 std::optional<QByteArray> decryptionKey);
    // Fetches `url` into `target`, opened with the key when there is one,
    // once a download turn is free.
    QCoro::Task<void> fetch(Space space, QString url, QString target, std::optional<QByteArray> decryptionKey);
    QCoro::Task<std::optional<QString>> copyIn(QString extension, QString key, QString sourcePath);
    // Fails, keeping the entry, when its file cannot be deleted.
    QCoro::Task<void> evictNow(Space space, QString key);
    // The entries of the photos the profile space replaced, which lay among
    // the message keys; each is dropped with its file once.
    void dropOldProfileEntries(Index &messages);
    // The final path of a key's file, checked to lie inside the folder, which
    // is created when missing.
    QString targetPath(Space space, const QString &key, const QString &extension) const;
    bool isInside(const QString &path) const;
    // False when a file inside the folder is still there afterwards.
    bool removeFileInside(const QString &path) const;
    // Deletes the files of `keys` and drops their entries, keeping the
    // entry of each file that stays; answers the files that stayed.
    QStringList dropEntries(Space space, const QStringList &keys);
    // Raises `CachedFilesKeptException` when files stayed.
    static void throwIfKept(const QStringList &kept);
    // The key of a write in the per-key queues, apart for each space.
    static QString writeKey(Space space, const QString &key);

    std::shared_ptr<Preferences> m_preferences;
    Paths m_paths;
    ServerEndpoint m_server;
    HttpClient m_http;
    HttpClient m_photoHttp;
    KeyedSerialExecutor m_perKey;
    std::optional<Index> m_messageIndex;
    std::optional<Index> m_photoIndex;
    // Downloads and copies running or queued, per write key.
    QHash<QString, int> m_writing;
    int m_runningDownloads = 0;
    std::shared_ptr<AsyncEvent> m_turnFreed;
};

} // namespace velorin
