/*
 * Keeps downloaded and copied media as files, with one key-to-path index for message media and one
 * for profile photos. A write enters through writeOne, which counts it in m_writing and queues it
 * by key, then runs download or copyIn: the bytes go to a ".tmp" file, are moved to the final
 * name, and after that the index is changed, saved and announced. Lookups answer from the index
 * and drop entries whose file has gone. Evictions remove files and entries, and go back for writes
 * that were under way when they began. The work handed to pool threads gets copies of paths and
 * keys, so the indexes are not touched there.
 */
#include "data/local/disk_media_cache.h"

#include "core/crypto/crypto_utils.h"
#include "core/utils/async.h"
#include "core/utils/failure_description.h"
#include "core/utils/file_system_exception.h"
#include "core/utils/log.h"
#include "core/utils/preferences.h"
#include "core/utils/run_in_background.h"
#include "core/utils/state_exception.h"
#include "data/local/cached_files_kept_exception.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <nlohmann/json.hpp>

namespace velorin {

namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr const char *kTag = "[Velorin media]";

// The preference files whose index an instance owns at the moment.
QSet<QString> &ownedIndexes() {
    // The set holds file paths, not object addresses, so two Preferences objects over the same
    // file count as one index. The constructor adds the path and the destructor takes it out.
    static QSet<QString> owned;
    return owned;
}

// Accepts a plain id, optionally followed by "::", one letter v or g, and up to nine digits:
// "msg-1", "msg-1::v1" and "msg-1::20" pass, while "msg_1", "msg-1::x1" and "+123" do not. The
// underscore must stay out of the pattern, because fileNameFor uses it to replace the colons.
bool isSafeKey(const QString &key) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9-]{1,64}(::[vg]?[0-9]{1,9})?")));
    return pattern.match(key).hasMatch();
}

// How a profile photo was keyed among the message media before it had a
// space of its own.
bool isOldProfileEntry(const QString &key, const QString &path) {
    // Both the key and the file name must fit, as with "profile_photo_123" stored as
    // "profile_photo_123.jpg". A message key of the same shape that is cached now has a file named
    // by its hash, since the underscore makes the key unsafe, so it is not taken for an old photo.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("profile_photo_[0-9]{1,32}")));
    return pattern.match(key).hasMatch() && QFileInfo(path).fileName().startsWith(key + QLatin1Char('.'));
}

// Windows opens a device for these names, with any extension and in any
// case, so no file of that name can be created there.
bool isReservedDeviceName(const QString &name) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9]")),
        QRegularExpression::CaseInsensitiveOption);
    // The part before the first dot decides, so "nul.tar.gz" is tested as "nul" and matches, while
    // "COM10" does not, because the pattern covers the whole part.
    return pattern.match(name.section(QLatin1Char('.'), 0, 0)).hasMatch();
}

bool isSafeExtension(const QString &extension) {
    // The pattern admits neither dots nor separators, so an extension cannot add a further path
    // segment to the name it ends: "mp4" passes, "tar.gz" and "a/b" do not.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9]{1,10}")));
    return pattern.match(extension).hasMatch();
}

// Reads a stored index and treats anything unusable as an empty one, so a damaged preference costs
// the cached entries but does not stop the cache from working.
QMap<QString, QString> parseIndex(const std::optional<QString> &text) {
    QMap<QString, QString> index;
    if (!text || text->isEmpty()) return index;
    // With exceptions turned off, malformed text yields a discarded value, which is not an object
    // and so ends in the empty index below.
    const auto json = Json::parse(text->toStdString(), nullptr, false);
    if (!json.is_object()) return index;
    for (const auto &[key, value] : json.items()) {
        // One entry of another kind spoils the whole stored index.
        if (!value.is_string()) return {};
        index.insert(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
    }
    return index;
}

// The inverse of parseIndex. An empty index becomes "{}", which parseIndex reads back as empty.
QString indexText(const QMap<QString, QString> &index) {
    Json json = Json::object();
    for (auto it = index.begin(); it != index.end(); ++it) json[it.key().toStdString()] = it.value().toStdString();
    return QString::fromStdString(json.dump());
}

// Pool-thread steps; each raises `FileSystemException` on failure.
void replaceWith(const QString &temporaryPath, const QString &finalPath) {
    // QFile::rename does not overwrite an existing file, so the old one has to go first. The new
    // content is already complete under its temporary name by then.
    if (QFile::exists(finalPath) && !QFile::remove(finalPath))
        throw FileSystemException(QStringLiteral("cannot replace ") + finalPath);
    if (!QFile::rename(temporaryPath, finalPath))
        throw FileSystemException(QStringLiteral("cannot move the download to ") + finalPath);
}

void copyWhole(const QString &source, const QString &destination) {
    // QFile::copy refuses an existing destination, and a temporary file may be left from an
    // earlier attempt. The result needs no check here: if the file stays, the copy below fails and
    // raises.
    QFile::remove(destination);
    QFile file(source);
    if (!file.copy(destination))
        throw FileSystemException(QStringLiteral("cannot copy ") + source + QStringLiteral(": ") + file.errorString());
}

} // namespace

HttpClient::Limits DiskMediaCache::defaultLimits() {
    return HttpClient::Limits{10s, 0ms, 30s, kMaxDownloadBytes};
}

namespace {
// Lowers the body limit to the photo maximum but does not raise a stricter one: 50 MiB becomes 10
// MiB, 1 MiB stays 1 MiB. Zero or less is replaced outright, since std::min would have kept it.
HttpClient::Limits photoLimits(HttpClient::Limits limits) {
    limits.maxBodyBytes = limits.maxBodyBytes > 0 ? std::min(limits.maxBodyBytes, DiskMediaCache::kMaxProfilePhotoBytes)
                                                  : DiskMediaCache::kMaxProfilePhotoBytes;
    return limits;
}
} // namespace

DiskMediaCache::DiskMediaCache(std::shared_ptr<Preferences> preferences, Paths paths, ServerEndpoint server)
    : DiskMediaCache(std::move(preferences), std::move(paths), std::move(server), defaultLimits()) {}

// The header declares m_server before both clients, and members are built in that order, so the
// lambdas copy an endpoint that is already set. Moving the declaration below the clients would
// break this.
DiskMediaCache::DiskMediaCache(std::shared_ptr<Preferences> preferences, Paths paths, ServerEndpoint server,
                               HttpClient::Limits limits)
    : m_preferences(std::move(preferences)), m_paths(std::move(paths)), m_server(std::move(server)),
      m_http(limits, nullptr, [server = m_server](const QUrl &url) { return server.serves(url); }),
      m_photoHttp(photoLimits(limits), nullptr, [server = m_server](const QUrl &url) { return server.serves(url); }),
      m_turnFreed(std::make_shared<AsyncEvent>()) {
    // The check must come before the insert. When it raises, the destructor does not run for this
    // object, so the first owner's claim on the file stays in place.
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

// Builds a name from the key itself when that is possible and from its hash otherwise. A safe key
// contains no underscore, so turning "::" into "__" cannot make two different safe keys share a
// name. A safe key such as "nul" is hashed as well, because the device name would win over the
// extension.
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
    // QUrl::path leaves out the query, so "/photos/7.png?size=2" gives "png". The last segment is
    // cut out before the dot is sought, so the dot in "/a.b/photo" does not count and the answer
    // is "jpg".
    const QString path = QUrl(photoUrl).path();
    const QString segment = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = segment.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : segment.mid(dot + 1);
    return isSafeExtension(extension) ? extension : QStringLiteral("jpg");
}

// Loads an index on first use and hands out the same map from then on. The reference is to the
// live map, so callers see changes made by other operations after a co_await.
DiskMediaCache::Index &DiskMediaCache::index(Space space) {
    if (space == Space::ProfilePhotos) {
        if (!m_photoIndex) m_photoIndex = parseIndex(m_preferences->getString(QLatin1String(kProfileIndexPreference)));
        return *m_photoIndex;
    }
    if (!m_messageIndex) {
        m_messageIndex = parseIndex(m_preferences->getString(QLatin1String(kIndexPreference)));
        // The optional is filled before this call because the sweep may reach writeBack, which
        // asks for this index again. With it still empty, that would load the index and start the
        // sweep once more.
        dropOldProfileEntries(*m_messageIndex);
    }
    return *m_messageIndex;
}

void DiskMediaCache::dropOldProfileEntries(Index &messages) {
    bool dropped = false;
    for (auto it = messages.begin(); it != messages.end();) {
        if (!isOldProfileEntry(it.key(), it.value())) {
            ++it;
            continue;
        }
        removeFileInside(it.value());
        // Erasing invalidates the iterator, so the loop goes on from the one that erase returns.
        it = messages.erase(it);
        dropped = true;
    }
    if (dropped) detach(writeBack(Space::Messages), kTag);
}

QString DiskMediaCache::writeKey(Space space, const QString &key) {
    // The prefix keeps a phone and a message key of the same text in separate queues. Both
    // prefixes are two characters long, which clearAll relies on when it cuts the key out again.
    return (space == Space::Messages ? QStringLiteral("m:") : QStringLiteral("p:")) + key;
}

// Answers the path if its file exists and has content. A missing or zero-length file counts as not
// cached, and its entry is dropped on the way, so a lookup can change the index.
std::optional<QString> DiskMediaCache::lookUp(Space space, const QString &key) {
    const auto found = index(space).constFind(key);
    if (found == index(space).constEnd()) return std::nullopt;
    const QFileInfo file(*found);
    if (file.exists() && file.size() > 0) return *found;
    dropStale(space, key);
    return std::nullopt;
}

std::optional<QString> DiskMediaCache::localPathFor(const QString &key) {
    return lookUp(Space::Messages, key);
}

std::optional<QString> DiskMediaCache::profilePhotoPath(const QString &phone) {
    return lookUp(Space::ProfilePhotos, phone);
}

bool DiskMediaCache::isCached(const QString &key) {
    const auto found = index(Space::Messages).constFind(key);
    if (found == index(Space::Messages).constEnd()) return false;
    if (QFileInfo::exists(*found)) return true;
    dropStale(Space::Messages, key);
    return false;
}

// Checks many keys at once without holding up the caller's thread: the matching entries are copied
// first, then the file system is asked on a pool thread. Keys whose file is missing are left out
// of the answer, but their entries stay, unlike in lookUp.
QCoro::Task<QSet<QString>> DiskMediaCache::cachedAmong(QStringList keys) {
    QHash<QString, QString> listed;
    const Index &messages = index(Space::Messages);
    for (const QString &key : std::as_const(keys))
        if (const auto found = messages.constFind(key); found != messages.constEnd()) listed.insert(key, *found);
    auto look = [listed] {
        QSet<QString> present;
        for (auto entry = listed.cbegin(); entry != listed.cend(); ++entry)
            if (QFileInfo::exists(entry.value())) present.insert(entry.key());
        return present;
    };
    auto present = co_await runInBackground(std::move(look));
    co_return present;
}

void DiskMediaCache::dropStale(Space space, const QString &key) {
    index(space).remove(key);
    detach(writeBack(space), kTag);
    // Lookups run while screens build; listeners hear of it afterwards.
    QMetaObject::invokeMethod(this, &MediaCache::changed, Qt::QueuedConnection);
}

// Puts the whole index into the preferences, then waits for the flush. The text is made before the
// first suspension, and afterwards only the local shared pointer is used, so the preferences stay
// alive until the flush ends. A failed flush is logged and not raised; the index in memory remains
// in force.
QCoro::Task<void> DiskMediaCache::writeBack(Space space) {
    auto preferences = m_preferences;
    const char *preference = space == Space::Messages ? kIndexPreference : kProfileIndexPreference;
    preferences->setString(QLatin1String(preference), indexText(index(space)));
    auto saved = co_await preferences->flush();
    if (!saved) logTagged(kTag) << "the media index is not on disk yet";
}

void DiskMediaCache::announce() {
    Q_EMIT changed();
}

QCoro::Task<std::optional<QString>> DiskMediaCache::cacheFromUrl(QString extension, QString key, QString url,
                                                                 std::optional<QByteArray> decryptionKey) {
    // The lambda is not itself a coroutine: it calls a member coroutine that takes its parameters
    // by value, so they live in that coroutine's own frame and do not depend on the captures.
    std::function<QCoro::Task<std::optional<QString>>()> operation = [this, extension, key, url, decryptionKey] {
        return download(Space::Messages, extension, key, url, decryptionKey);
    };
    auto path = co_await writeOne(Space::Messages, key, std::move(operation));
    co_return path;
}

QCoro::Task<std::optional<QString>> DiskMediaCache::writeOne(Space space, QString key,
                                                             std::function<QCoro::Task<std::optional<QString>>()> write) {
    const QString queued = writeKey(space, key);
    // Counted before the write is queued, so that an eviction also sees writes that are still
    // waiting for their turn. Two writes of one key make the count 2, and the key leaves the table
    // when the second one ends.
    ++m_writing[queued];
    auto path = co_await m_perKey.run<std::optional<QString>>(queued, std::move(write));
    // Reached when the write returns normally. An operation passed in here must therefore report
    // failure as an empty result, as download and copyIn do, or its key would stay listed as
    // running.
    if (--m_writing[queued] == 0) m_writing.remove(queued);
    co_return path;
}

// Runs inside the key's queue. Of two requests for the same key, the second finds the first one's
// file and fetches nothing. Failures are logged and answered with nullopt, so callers get no
// exception from a failed transfer.
QCoro::Task<std::optional<QString>> DiskMediaCache::download(Space space, QString extension, QString key, QString url,
                                                             std::optional<QByteArray> decryptionKey) {
    // A download of this key that ran before this one may have left the file.
    if (auto cached = lookUp(space, key)) co_return cached;
    QString temporaryPath;
    try {
        const QString finalPath = targetPath(space, key, extension);
        temporaryPath = finalPath + QStringLiteral(".tmp");
        QFile::remove(temporaryPath);
        co_await fetch(space, url, temporaryPath, decryptionKey);
        auto replace = [temporaryPath, finalPath] { replaceWith(temporaryPath, finalPath); };
        co_await runInBackground(std::move(replace));
        // The entry is made only after the move has succeeded, so a lookup during the download
        // does not see a partial file.
        index(space).insert(key, finalPath);
        co_await writeBack(space);
        announce();
        co_return finalPath;
    } catch (...) {
        // The query, fragment and user info are cut off before logging, as they can carry
        // credentials.
        const QUrl shown = QUrl(url).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
        logTagged(kTag) << "caching failed for " + key + " (" + shown.toString() +
                               "): " + describeFailure(std::current_exception());
    }
    // The path is still empty if targetPath raised, and then there is nothing to delete. Otherwise
    // this removes what a broken transfer or a failed decryption left behind.
    if (!temporaryPath.isEmpty()) QFile::remove(temporaryPath);
    co_return std::nullopt;
}

QCoro::Task<void> DiskMediaCache::fetch(Space space, QString url, QString target,
                                        std::optional<QByteArray> decryptionKey) {
    // The turn is waited for by each in its order of wake-up; the event is
    // shared so that the cache may go while a download waits.
    auto freed = m_turnFreed;
    // A loop and not a single test, because several waiters can wake from one event: with one turn
    // freed and two woken, the first brings the count back to 2 and the other waits again.
    while (m_runningDownloads >= kConcurrentDownloads) {
        freed->reset();
        co_await freed->wait();
    }
    ++m_runningDownloads;
    // Gives the turn back on success and on failure alike; a turn that was not returned would
    // lower the limit for good. Decryption falls within the turn too, so a slow one keeps the next
    // download waiting.
    auto endTurn = qScopeGuard([this, freed] {
        --m_runningDownloads;
        freed->set();
    });
    // The two clients differ in their body limit, so an oversized profile photo is refused at the
    // smaller size.
    HttpClient &http = space == Space::Messages ? m_http : m_photoHttp;
    if (!decryptionKey) {
        co_await http.download(QUrl(url), target);
        co_return;
    }
    // The sealed bytes go to a private file and are opened piece by piece:
    // neither they nor the plaintext are ever held whole in memory.
    const QString sealed = m_paths.createTemporaryFile(QStringLiteral("download_"), QStringLiteral(".sealed"));
    // Declared after endTurn and so destroyed before it: the sealed file is deleted before the
    // next download may begin.
    auto removeSealed = qScopeGuard([sealed] { QFile::remove(sealed); });
    co_await http.download(QUrl(url), sealed);
    auto open = [sealed, target, key = *decryptionKey] { CryptoUtils::decryptFile(sealed, target, key); };
    co_await runInBackground(std::move(open));
}

QCoro::Task<std::optional<QString>> DiskMediaCache::cacheLocalFile(QString extension, QString key,
                                                                   QString sourcePath) {
    std::function<QCoro::Task<std::optional<QString>>()> operation = [this, extension, key, sourcePath] {
        return copyIn(extension, key, sourcePath);
    };
    auto path = co_await writeOne(Space::Messages, key, std::move(operation));
    co_return path;
}

// Does not look for a cached file first, unlike download: a local copy replaces what the key had
// under that name.
QCoro::Task<std::optional<QString>> DiskMediaCache::copyIn(QString extension, QString key, QString sourcePath) {
    try {
        const QString finalPath = targetPath(Space::Messages, key, extension);
        // Copying a file onto itself would delete it first.
        if (QFileInfo(sourcePath).canonicalFilePath() != QFileInfo(finalPath).canonicalFilePath() ||
            !QFileInfo::exists(finalPath)) {
            // When neither file exists, both canonical paths are empty and compare equal. The
            // existence test above still leads here, so a missing source raises instead of being
            // indexed.
            if (!QFileInfo(sourcePath).isFile()) throw FileSystemException(QStringLiteral("no file at ") + sourcePath);
            const QString temporaryPath = finalPath + QStringLiteral(".tmp");
            // Copying and replacing form one pool-thread step, with the copy made beside the final
            // file, so a failed copy leaves the previous file untouched.
            auto copy = [sourcePath, temporaryPath, finalPath] {
                copyWhole(sourcePath, temporaryPath);
                replaceWith(temporaryPath, finalPath);
            };
            co_await runInBackground(std::move(copy));
        }
        index(Space::Messages).insert(key, finalPath);
        co_await writeBack(Space::Messages);
        announce();
        co_return finalPath;
    } catch (...) {
        logTagged(kTag) << "local cache failed for " + key + ": " + describeFailure(std::current_exception());
    }
    co_return std::nullopt;
}

// Uses the stored address to tell whether the cached photo is current. The same address with its
// file present is answered at once; the same address with the file gone, as after clearAll, goes
// on to the download; a different address first evicts the old photo.
QCoro::Task<std::optional<QString>> DiskMediaCache::cacheProfilePhoto(QString phone, QString photoUrl) {
    if (!m_server.serves(QUrl(photoUrl))) {
        const QUrl shown = QUrl(photoUrl).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
        logTagged(kTag) << "profile photo refused, not on the server: " + shown.toString();
        co_return std::nullopt;
    }
    const QString urlPreference = QLatin1String(kProfilePhotoUrlPreference) + phone;
    const auto storedUrl = m_preferences->getString(urlPreference);
    if (storedUrl == photoUrl) {
        if (auto cached = profilePhotoPath(phone)) co_return cached;
    } else if (storedUrl) {
        // The old photo has to go before the download, which would otherwise find it under the
        // same phone and return it as the new one.
        std::function<QCoro::Task<void>()> drop = [this, phone] { return evictNow(Space::ProfilePhotos, phone); };
        try {
            co_await m_perKey.run<void>(writeKey(Space::ProfilePhotos, phone), std::move(drop));
        } catch (const FileSystemException &) {
            // The old photo stays indexed, to be tried again with the next
            // address or at the next clearing.
            logTagged(kTag) << "the old profile photo could not be deleted";
            co_return std::nullopt;
        }
    }
    std::function<QCoro::Task<std::optional<QString>>()> operation = [this, phone, photoUrl] {
        return download(Space::ProfilePhotos, profilePhotoExtension(photoUrl), phone, photoUrl, std::nullopt);
    };
    auto path = co_await writeOne(Space::ProfilePhotos, phone, std::move(operation));
    // The address is stored only after success. If the download fails, the next call still sees a
    // different address and tries again.
    if (path) {
        auto preferences = m_preferences;
        preferences->setString(urlPreference, photoUrl);
        auto saved = co_await preferences->flush();
        if (!saved) logTagged(kTag) << "the profile photo address is not on disk yet";
    }
    co_return path;
}

// Queued behind any write of the same key that is already under way, so it removes what that write
// brings in.
QCoro::Task<void> DiskMediaCache::evict(QString key) {
    std::function<QCoro::Task<void>()> operation = [this, key] { return evictNow(Space::Messages, key); };
    co_await m_perKey.run<void>(writeKey(Space::Messages, key), std::move(operation));
}

// Callers run this through the key's queue, which keeps other queued writes of the key away while
// it is suspended. The index is saved without the entry before the file is deleted, so lookups
// stop giving out the path first. An unknown key deletes nothing but still saves and announces.
QCoro::Task<void> DiskMediaCache::evictNow(Space space, QString key) {
    const auto removed = index(space).take(key);
    co_await writeBack(space);
    if (!removed.isEmpty() && !removeFileInside(removed)) {
        // The file still takes its space and can still be shown: its entry
        // stays, and whoever asked hears that nothing was freed.
        index(space).insert(key, removed);
        co_await writeBack(space);
        announce();
        throw CachedFilesKeptException(QStringLiteral("the cached file could not be deleted"), {removed});
    }
    announce();
}

QCoro::Task<void> DiskMediaCache::evictForMessage(QString messageId) {
    // The separator is part of the prefix, so evicting "msg-1" takes "msg-1::v1" but leaves
    // "msg-10::v1" alone.
    const QString prefix = messageId + QStringLiteral("::");
    const auto ofMessage = [&](const QString &key) { return key == messageId || key.startsWith(prefix); };
    auto &messages = index(Space::Messages);
    // The keys are collected first because dropEntries changes the map, which must not happen
    // while it is being iterated.
    QStringList keys;
    for (auto it = messages.constBegin(); it != messages.constEnd(); ++it)
        if (ofMessage(it.key())) keys.append(it.key());
    // A download still running would bring its file back after the sweep:
    // each is evicted once it has ended.
    const QString messageWrites = writeKey(Space::Messages, QString());
    // Gathered before the first co_await, so the list matches the moment of the call. Writes begun
    // later are not part of this eviction.
    QStringList running;
    for (auto it = m_writing.constBegin(); it != m_writing.constEnd(); ++it)
        if (it.key().startsWith(messageWrites) && ofMessage(it.key().mid(messageWrites.size())))
            running.append(it.key().mid(messageWrites.size()));
    QStringList kept;
    if (!keys.isEmpty()) {
        kept = dropEntries(Space::Messages, keys);
        co_await writeBack(Space::Messages);
        announce();
    }
    for (const auto &key : running) {
        try {
            co_await evict(key);
        } catch (const CachedFilesKeptException &failure) {
            // One file that stays does not end the loop: the remaining keys are still evicted, and
            // the failures are reported together at the end.
            kept += failure.files();
        }
    }
    throwIfKept(kept);
}

QCoro::Task<void> DiskMediaCache::clearAll() {
    // Taken before anything is dropped or awaited, so it covers the writes of both spaces that
    // could bring a file back.
    const QStringList running = m_writing.keys();
    QStringList kept;
    for (const auto space : {Space::Messages, Space::ProfilePhotos}) kept += dropEntries(space, index(space).keys());
    auto preferences = m_preferences;
    for (const auto space : {Space::Messages, Space::ProfilePhotos}) {
        const auto preference = QLatin1String(space == Space::Messages ? kIndexPreference : kProfileIndexPreference);
        // An emptied index loses its preference altogether. One that still lists files that could
        // not be deleted is saved with those entries.
        if (index(space).isEmpty()) preferences->remove(preference);
        else preferences->setString(preference, indexText(index(space)));
    }
    auto saved = co_await preferences->flush();
    if (!saved) logTagged(kTag) << "the cleared media index is not on disk yet";
    announce();
    // As for a message: what was still being written goes once it is there.
    const QString messageWrites = writeKey(Space::Messages, QString());
    for (const auto &queued : running) {
        const Space space = queued.startsWith(messageWrites) ? Space::Messages : Space::ProfilePhotos;
        // The prefix length of the message space serves both spaces: "p:123" does not start with
        // "m:", so it is a profile photo, and cutting two characters leaves "123".
        const QString key = queued.mid(messageWrites.size());
        std::function<QCoro::Task<void>()> drop = [this, space, key] { return evictNow(space, key); };
        try {
            co_await m_perKey.run<void>(queued, std::move(drop));
        } catch (const CachedFilesKeptException &failure) {
            kept += failure.files();
        }
    }
    throwIfKept(kept);
}

// Runs without a suspension between deleting a file and dropping its entry, so no other operation
// on this thread sees one without the other. It changes memory only; saving and announcing are
// left to the caller.
QStringList DiskMediaCache::dropEntries(Space space, const QStringList &keys) {
    auto &entries = index(space);
    QStringList kept;
    for (const auto &key : keys) {
        // A file that stays keeps its entry: it still takes its space, and
        // the next eviction or clearing tries again.
        const QString path = entries.value(key);
        if (removeFileInside(path)) entries.remove(key);
        else kept.append(path);
    }
    return kept;
}

// Both sweeps call this last, after saving and announcing, so the caller gets the exception when
// whatever could be deleted is already gone.
void DiskMediaCache::throwIfKept(const QStringList &kept) {
    if (kept.isEmpty()) return;
    const QString failure = QStringLiteral("%1 cached files could not be deleted").arg(kept.size());
    logTagged(kTag) << failure;
    throw CachedFilesKeptException(failure, kept);
}

QString DiskMediaCache::targetPath(Space space, const QString &key, const QString &extension) const {
    const QString folder =
        space == Space::Messages ? directory() : QDir(directory()).filePath(QLatin1String(kProfileFolderName));
    // The folder must exist before the next step, since canonicalFilePath answers an empty string
    // for a missing path.
    if (!QDir().mkpath(folder)) throw FileSystemException(QStringLiteral("cannot create ") + folder);
    const QString path = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/') + fileNameFor(key, extension);
    // The temporary name is tested as well because it is written first, and an existing link of
    // that name could lead elsewhere.
    if (!isInside(path) || !isInside(path + QStringLiteral(".tmp")))
        throw FileSystemException(QStringLiteral("refused a path outside the media folder"));
    return path;
}

bool DiskMediaCache::isInside(const QString &path) const {
    const QString folder = QFileInfo(directory()).canonicalFilePath();
    // Without the folder nothing can lie inside it. An empty prefix would also reduce the test
    // below to "starts with a slash".
    if (folder.isEmpty()) return false;
    const QFileInfo file(path);
    // An existing entry is judged by where it really leads, a new one by the
    // folder it would be made in.
    const QString real = file.exists() || file.isSymLink() ? file.canonicalFilePath()
                                                           : QFileInfo(file.absolutePath()).canonicalFilePath() +
                                                                 QLatin1Char('/') + file.fileName();
    // The slash after the folder matters: without it, a sibling such as "media_cache2" would pass
    // as inside. A link with a missing target has an empty canonical path and is refused.
    return real.startsWith(folder + QLatin1Char('/')) && file.fileName() != QLatin1String("..");
}

// True means that the entry may be dropped, not that a file was deleted: an empty path, a file
// already gone and a file outside the folder all answer true. Otherwise the result of the deletion
// decides.
bool DiskMediaCache::removeFileInside(const QString &path) const {
    if (path.isEmpty() || !QFileInfo::exists(path)) return true;
    if (!isInside(path)) {
        logTagged(kTag) << "left a file outside the media folder in place";
        return true;
    }
    return QFile::remove(path);
}

} // namespace velorin
