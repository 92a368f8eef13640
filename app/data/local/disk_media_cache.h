#pragma once

#include "core/config/server_endpoint.h"
#include "core/utils/http_client.h"
#include "core/utils/keyed_serial_executor.h"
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
// Profile photos come only from the program's own server (`photoServer`):
// a peer's photo address on any other host is refused and logged without
// its query, so that a peer cannot learn the user's network address by
// naming a host of its own.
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
    static constexpr const char *kProfilePhotoUrlPreference = "profile_photo_url_";
    static constexpr const char *kFolderName = "media_cache";

    // Sealed media are opened in memory: a download longer than this is
    // refused rather than allowed to take what memory there is.
    static constexpr qint64 kMaxDownloadBytes = 1LL << 30;

    // Connect 10 s, receive 30 s, at most `kMaxDownloadBytes`.
    static HttpClient::Limits defaultLimits();

    // Raises `StateException` while another instance over `preferences` lives.
    DiskMediaCache(std::shared_ptr<Preferences> preferences, Paths paths, ServerEndpoint photoServer);
    DiskMediaCache(std::shared_ptr<Preferences> preferences, Paths paths, ServerEndpoint photoServer,
                   HttpClient::Limits limits);
    ~DiskMediaCache() override;

    std::optional<QString> localPathFor(const QString &key) override;
    bool isCached(const QString &key) override;
    QCoro::Task<std::optional<QString>> cacheFromUrl(QString extension, QString key, QString url,
                                                     std::optional<QByteArray> decryptionKey) override;
    QCoro::Task<std::optional<QString>> cacheLocalFile(QString extension, QString key, QString sourcePath) override;
    QCoro::Task<std::optional<QString>> cacheProfilePhoto(QString phone, QString photoUrl) override;
    QCoro::Task<void> evict(QString key) override;
    QCoro::Task<void> evictForMessage(QString messageId) override;
    QCoro::Task<void> clearAll() override;

    QString directory() const;
    // The name of the key's file in the folder.
    static QString fileNameFor(const QString &key, const QString &extension);
    // The extension when it is 1 to 10 letters and digits, else "bin": what
    // may end a file name this program writes.
    static QString safeExtension(const QString &extension);
    // The extension of a profile photo: from the last segment of the URL's
    // path, "jpg" when it has none or an unsafe one.
    static QString profilePhotoExtension(const QString &photoUrl);

private:
    QMap<QString, QString> &index();
    // Drops an entry a lookup found invalid; its write-back is not waited for.
    void dropStale(const QString &key);
    QCoro::Task<void> writeBack();
    void announce();
    // Runs one write of a key after those before it, counted as running.
    QCoro::Task<std::optional<QString>> writeOne(QString key, std::function<QCoro::Task<std::optional<QString>>()> write);
    QCoro::Task<std::optional<QString>> download(QString extension, QString key, QString url,
                                                 std::optional<QByteArray> decryptionKey);
    QCoro::Task<std::optional<QString>> copyIn(QString extension, QString key, QString sourcePath);
    QCoro::Task<void> evictNow(QString key);
    // The final path of a key's file, checked to lie inside the folder, which
    // is created when missing.
    QString targetPath(const QString &key, const QString &extension) const;
    bool isInside(const QString &path) const;
    void removeFileInside(const QString &path) const;

    std::shared_ptr<Preferences> m_preferences;
    Paths m_paths;
    ServerEndpoint m_photoServer;
    HttpClient m_http;
    KeyedSerialExecutor m_perKey;
    std::optional<QMap<QString, QString>> m_index;
    // Downloads and copies running or queued, per key.
    QHash<QString, int> m_writing;
};

} // namespace velorin
