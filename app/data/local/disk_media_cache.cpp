#include "data/local/disk_media_cache.h"

#include "core/crypto/crypto_utils.h"
#include "core/utils/async.h"
#include "core/utils/failure_description.h"
#include "core/utils/file_system_exception.h"
#include "core/utils/log.h"
#include "core/utils/preferences.h"
#include "core/utils/run_in_background.h"
#include "core/utils/state_exception.h"
#include "data/local/media_cache_keys.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QRegularExpression>
#include <QSet>
#include <nlohmann/json.hpp>

namespace velorin {

namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr const char *kTag = "[Velorin media]";

// The preference files whose index an instance owns at the moment.
QSet<QString> &ownedIndexes() {
    static QSet<QString> owned;
    return owned;
}

bool isSafeKey(const QString &key) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[A-Za-z0-9-]{1,64}(::[vg]?[0-9]{1,9})?|profile_photo_[0-9]{1,32}")));
    return pattern.match(key).hasMatch();
}

// Windows opens a device for these names, with any extension and in any
// case, so no file of that name can be created there.
bool isReservedDeviceName(const QString &name) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9]")),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name.section(QLatin1Char('.'), 0, 0)).hasMatch();
}

bool isSafeExtension(const QString &extension) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9]{1,10}")));
    return pattern.match(extension).hasMatch();
}

QMap<QString, QString> parseIndex(const std::optional<QString> &text) {
    QMap<QString, QString> index;
    if (!text || text->isEmpty()) return index;
    const auto json = Json::parse(text->toStdString(), nullptr, false);
    if (!json.is_object()) return index;
    for (const auto &[key, value] : json.items()) {
        // One entry of another kind spoils the whole stored index.
        if (!value.is_string()) return {};
        index.insert(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
    }
    return index;
}

QString indexText(const QMap<QString, QString> &index) {
    Json json = Json::object();
    for (auto it = index.begin(); it != index.end(); ++it) json[it.key().toStdString()] = it.value().toStdString();
    return QString::fromStdString(json.dump());
}

// Pool-thread steps; each raises `FileSystemException` on failure.
void replaceWith(const QString &temporaryPath, const QString &finalPath) {
    if (QFile::exists(finalPath) && !QFile::remove(finalPath))
        throw FileSystemException(QStringLiteral("cannot replace ") + finalPath);
    if (!QFile::rename(temporaryPath, finalPath))
        throw FileSystemException(QStringLiteral("cannot move the download to ") + finalPath);
}

void writeWhole(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
        throw FileSystemException(QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString());
}

void copyWhole(const QString &source, const QString &destination) {
    QFile::remove(destination);
    QFile file(source);
    if (!file.copy(destination))
        throw FileSystemException(QStringLiteral("cannot copy ") + source + QStringLiteral(": ") + file.errorString());
}

} // namespace

HttpClient::Limits DiskMediaCache::defaultLimits() {
    return HttpClient::Limits{10s, 0ms, 30s, kMaxDownloadBytes};
}

DiskMediaCache::DiskMediaCache(std::shared_ptr<Preferences> preferences, Paths paths, ServerEndpoint photoServer)
    : DiskMediaCache(std::move(preferences), std::move(paths), std::move(photoServer), defaultLimits()) {}

DiskMediaCache::DiskMediaCache(std::shared_ptr<Preferences> preferences, Paths paths, ServerEndpoint photoServer,
                               HttpClient::Limits limits)
    : m_preferences(std::move(preferences)), m_paths(std::move(paths)), m_photoServer(std::move(photoServer)),
      m_http(limits) {
    if (ownedIndexes().contains(m_preferences->filePath()))
        throw StateException(QStringLiteral("the media cache index of these preferences already has an owner"));
    ownedIndexes().insert(m_preferences->filePath());
}

DiskMediaCache::~DiskMediaCache() {
    ownedIndexes().remove(m_preferences->filePath());
}

QString DiskMediaCache::directory() const {
    return m_paths.applicationSupportFile(QLatin1String(kFolderName));
}

QString DiskMediaCache::fileNameFor(const QString &key, const QString &extension) {
    QString base = key;
    if (isSafeKey(key) && !isReservedDeviceName(key)) base.replace(QLatin1Char(':'), QLatin1Char('_'));
    else base = QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
    return base + QLatin1Char('.') + safeExtension(extension);
}

QString DiskMediaCache::safeExtension(const QString &extension) {
    return isSafeExtension(extension) ? extension : QStringLiteral("bin");
}

QString DiskMediaCache::profilePhotoExtension(const QString &photoUrl) {
    const QString path = QUrl(photoUrl).path();
    const QString segment = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = segment.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : segment.mid(dot + 1);
    return isSafeExtension(extension) ? extension : QStringLiteral("jpg");
}

QMap<QString, QString> &DiskMediaCache::index() {
    if (!m_index) m_index = parseIndex(m_preferences->getString(QLatin1String(kIndexPreference)));
    return *m_index;
}

std::optional<QString> DiskMediaCache::localPathFor(const QString &key) {
    const auto found = index().constFind(key);
    if (found == index().constEnd()) return std::nullopt;
    const QFileInfo file(*found);
    if (file.exists() && file.size() > 0) return *found;
    dropStale(key);
    return std::nullopt;
}

bool DiskMediaCache::isCached(const QString &key) {
    const auto found = index().constFind(key);
    if (found == index().constEnd()) return false;
    if (QFileInfo::exists(*found)) return true;
    dropStale(key);
    return false;
}

void DiskMediaCache::dropStale(const QString &key) {
    index().remove(key);
    detach(writeBack(), kTag);
    // Lookups run while screens build; listeners hear of it afterwards.
    QMetaObject::invokeMethod(this, &MediaCache::changed, Qt::QueuedConnection);
}

QCoro::Task<void> DiskMediaCache::writeBack() {
    auto preferences = m_preferences;
    preferences->setString(QLatin1String(kIndexPreference), indexText(index()));
    auto saved = co_await preferences->flush();
    if (!saved) logTagged(kTag) << "the media index is not on disk yet";
}

void DiskMediaCache::announce() {
    Q_EMIT changed();
}

QCoro::Task<std::optional<QString>> DiskMediaCache::cacheFromUrl(QString extension, QString key, QString url,
                                                                 std::optional<QByteArray> decryptionKey) {
    std::function<QCoro::Task<std::optional<QString>>()> operation = [this, extension, key, url, decryptionKey] {
        return download(extension, key, url, decryptionKey);
    };
    auto path = co_await writeOne(key, std::move(operation));
    co_return path;
}

QCoro::Task<std::optional<QString>> DiskMediaCache::writeOne(QString key,
                                                             std::function<QCoro::Task<std::optional<QString>>()> write) {
    ++m_writing[key];
    auto path = co_await m_perKey.run<std::optional<QString>>(key, std::move(write));
    if (--m_writing[key] == 0) m_writing.remove(key);
    co_return path;
}

QCoro::Task<std::optional<QString>> DiskMediaCache::download(QString extension, QString key, QString url,
                                                             std::optional<QByteArray> decryptionKey) {
    // A download of this key that ran before this one may have left the file.
    if (auto cached = localPathFor(key)) co_return cached;
    QString temporaryPath;
    try {
        const QString finalPath = targetPath(key, extension);
        temporaryPath = finalPath + QStringLiteral(".tmp");
        QFile::remove(temporaryPath);
        if (decryptionKey) {
            const HttpClient::Headers noHeaders;
            auto response = co_await m_http.get(QUrl(url), noHeaders);
            auto params = MediaCryptoParams{response.body, *decryptionKey};
            response.body.clear();
            auto plaintext = co_await computeDecryptBytes(std::move(params));
            // Handed over whole, so that the pool thread also frees it: letting
            // go of tens of megabytes takes the UI thread milliseconds.
            auto write = [temporaryPath, plaintext = std::move(plaintext)] { writeWhole(temporaryPath, plaintext); };
            co_await runInBackground(std::move(write));
        } else {
            co_await m_http.download(QUrl(url), temporaryPath);
        }
        auto replace = [temporaryPath, finalPath] { replaceWith(temporaryPath, finalPath); };
        co_await runInBackground(std::move(replace));
        index().insert(key, finalPath);
        co_await writeBack();
        announce();
        co_return finalPath;
    } catch (...) {
        logTagged(kTag) << "caching failed for " + key + " (" + url + "): " + describeFailure(std::current_exception());
    }
    if (!temporaryPath.isEmpty()) QFile::remove(temporaryPath);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> DiskMediaCache::cacheLocalFile(QString extension, QString key,
                                                                   QString sourcePath) {
    std::function<QCoro::Task<std::optional<QString>>()> operation = [this, extension, key, sourcePath] {
        return copyIn(extension, key, sourcePath);
    };
    auto path = co_await writeOne(key, std::move(operation));
    co_return path;
}

QCoro::Task<std::optional<QString>> DiskMediaCache::copyIn(QString extension, QString key, QString sourcePath) {
    try {
        const QString finalPath = targetPath(key, extension);
        // Copying a file onto itself would delete it first.
        if (QFileInfo(sourcePath).canonicalFilePath() != QFileInfo(finalPath).canonicalFilePath() ||
            !QFileInfo::exists(finalPath)) {
            if (!QFileInfo(sourcePath).isFile()) throw FileSystemException(QStringLiteral("no file at ") + sourcePath);
            const QString temporaryPath = finalPath + QStringLiteral(".tmp");
            auto copy = [sourcePath, temporaryPath, finalPath] {
                copyWhole(sourcePath, temporaryPath);
                replaceWith(temporaryPath, finalPath);
            };
            co_await runInBackground(std::move(copy));
        }
        index().insert(key, finalPath);
        co_await writeBack();
        announce();
        co_return finalPath;
    } catch (...) {
        logTagged(kTag) << "local cache failed for " + key + ": " + describeFailure(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> DiskMediaCache::cacheProfilePhoto(QString phone, QString photoUrl) {
    if (!m_photoServer.serves(QUrl(photoUrl))) {
        const QUrl shown = QUrl(photoUrl).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
        logTagged(kTag) << "profile photo refused, not on the server: " + shown.toString();
        co_return std::nullopt;
    }
    const QString key = MediaCacheKeys::profilePhoto(phone);
    const QString urlPreference = QLatin1String(kProfilePhotoUrlPreference) + phone;
    const auto storedUrl = m_preferences->getString(urlPreference);
    if (storedUrl == photoUrl) {
        if (auto cached = localPathFor(key)) co_return cached;
    } else if (storedUrl) {
        co_await evict(key);
    }
    auto path = co_await cacheFromUrl(profilePhotoExtension(photoUrl), key, photoUrl, std::nullopt);
    if (path) {
        auto preferences = m_preferences;
        preferences->setString(urlPreference, photoUrl);
        auto saved = co_await preferences->flush();
        if (!saved) logTagged(kTag) << "the profile photo address is not on disk yet";
    }
    co_return path;
}

QCoro::Task<void> DiskMediaCache::evict(QString key) {
    std::function<QCoro::Task<void>()> operation = [this, key] { return evictNow(key); };
    co_await m_perKey.run<void>(key, std::move(operation));
}

QCoro::Task<void> DiskMediaCache::evictNow(QString key) {
    const auto removed = index().take(key);
    co_await writeBack();
    if (!removed.isEmpty()) removeFileInside(removed);
    announce();
}

QCoro::Task<void> DiskMediaCache::evictForMessage(QString messageId) {
    const QString prefix = messageId + QStringLiteral("::");
    const auto ofMessage = [&](const QString &key) { return key == messageId || key.startsWith(prefix); };
    QStringList keys;
    for (auto it = index().constBegin(); it != index().constEnd(); ++it)
        if (ofMessage(it.key())) keys.append(it.key());
    // A download still running would bring its file back after the sweep:
    // each is evicted once it has ended.
    QStringList running;
    for (auto it = m_writing.constBegin(); it != m_writing.constEnd(); ++it)
        if (ofMessage(it.key())) running.append(it.key());
    if (!keys.isEmpty()) {
        for (const auto &key : keys) removeFileInside(index().take(key));
        co_await writeBack();
        announce();
    }
    for (const auto &key : running) co_await evict(key);
}

QCoro::Task<void> DiskMediaCache::clearAll() {
    const QStringList running = m_writing.keys();
    for (const auto &path : std::as_const(index())) removeFileInside(path);
    index().clear();
    auto preferences = m_preferences;
    preferences->remove(QLatin1String(kIndexPreference));
    auto saved = co_await preferences->flush();
    if (!saved) logTagged(kTag) << "the cleared media index is not on disk yet";
    announce();
    // As for a message: what was still being written goes once it is there.
    for (const auto &key : running) co_await evict(key);
}

QString DiskMediaCache::targetPath(const QString &key, const QString &extension) const {
    const QString folder = directory();
    if (!QDir().mkpath(folder)) throw FileSystemException(QStringLiteral("cannot create ") + folder);
    const QString path = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/') + fileNameFor(key, extension);
    if (!isInside(path) || !isInside(path + QStringLiteral(".tmp")))
        throw FileSystemException(QStringLiteral("refused a path outside the media folder"));
    return path;
}

bool DiskMediaCache::isInside(const QString &path) const {
    const QString folder = QFileInfo(directory()).canonicalFilePath();
    if (folder.isEmpty()) return false;
    const QFileInfo file(path);
    // An existing entry is judged by where it really leads, a new one by the
    // folder it would be made in.
    const QString real = file.exists() || file.isSymLink() ? file.canonicalFilePath()
                                                           : QFileInfo(file.absolutePath()).canonicalFilePath() +
                                                                 QLatin1Char('/') + file.fileName();
    return real.startsWith(folder + QLatin1Char('/')) && file.fileName() != QLatin1String("..");
}

void DiskMediaCache::removeFileInside(const QString &path) const {
    if (path.isEmpty() || !QFileInfo::exists(path)) return;
    if (!isInside(path)) {
        logTagged(kTag) << "left a file outside the media folder in place";
        return;
    }
    QFile::remove(path);
}

} // namespace velorin
