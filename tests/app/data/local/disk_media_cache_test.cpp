/*
 * Tests DiskMediaCache against a relay server on this machine, with a preferences file and folders
 * that belong to the test. Media enter the cache by download or as a copy of a local file, get a
 * file name derived from their key, and are recorded in an index from key to path that is stored
 * in the preferences. The tests check the file, the index, the change announcements and the
 * relay's list of requests side by side, since a fault can show in one and not in the others. One
 * cache at a time may own the index, so a restart is played by destroying the instance before the
 * next is built. Failures are arranged through scripted answers of the relay, or by a folder that
 * takes a file's place.
 */
#include "core/crypto/crypto_utils.h"
#include "core/utils/preferences.h"
#include "core/utils/state_exception.h"
#include "data/local/cached_files_kept_exception.h"
#include "data/local/disk_media_cache.h"
#include "support/log_capture.h"
#include "support/relay/relay_server.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace velorin {
namespace {

using Json = nlohmann::ordered_json;
using Answer = test::RelayServer::RestAnswer;

// The preference that holds the index, as a JSON object from key to file path. Tests read it to
// see what was stored and overwrite it to plant an index of their own.
const QString kIndexKey = QStringLiteral("media_cache_paths_json");

// A missing or unreadable file gives an empty array, so comparing with expected bytes fails for it
// without a separate check.
QByteArray contentOf(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncating makes an empty array useful too: it turns an existing file into one of zero bytes,
// which the lookup tests need.
void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Counts the cache's change announcements.
class ChangeCounter {
public:
    explicit ChangeCounter(MediaCache *cache) {
        // m_context is the receiver, so Qt drops the connection when the counter is destroyed and
        // a later announcement cannot reach a dead m_count. Only changes made after the counter
        // was built are counted.
        QObject::connect(cache, &MediaCache::changed, &m_context, [this] { ++m_count; });
    }
    int count() const { return m_count; }

private:
    QObject m_context;
    int m_count = 0;
};

// Gives each test a running relay, a preferences file and one cache that accepts this relay as its
// server.
class DiskMediaCacheTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The relay has to listen before the cache is built, because makeCache passes the relay's
        // port on as the server's address.
        ASSERT_TRUE(relay.listen());
        preferences = std::make_shared<Preferences>(tempPath(QStringLiteral("prefs.json")));
        cache = makeCache();
    }

    // Throws while another cache still owns the same preferences. Tests therefore call
    // cache.reset() first: in an assignment alone, the new instance would be built before the old
    // one is destroyed.
    std::unique_ptr<DiskMediaCache> makeCache() {
        return std::make_unique<DiskMediaCache>(preferences, paths, ServerEndpoint::loopback(relay.port()),
                                                HttpClient::Limits{5s, 5s, 5s});
    }

    // The canonical path has its links resolved, so it can be compared with other canonical paths
    // even if the temporary folder is reached through a link. It is empty as long as the media
    // folder does not exist.
    QString mediaDir() const { return QFileInfo(paths.applicationSupportFile(QStringLiteral("media_cache"))).canonicalFilePath(); }
    QString mediaFile(const QString &name) const { return mediaDir() + QLatin1Char('/') + name; }

    // The URL of a file the relay serves.
    QString served(const QString &name, const QByteArray &bytes) {
        relay.putUpload(name, bytes);
        return relay.restBase() + QStringLiteral("/api/uploads/") + name;
    }

    std::optional<QString> fromUrl(const QString &extension, const QString &key, const QString &url,
                                   std::optional<QByteArray> decryptionKey = std::nullopt) {
        // Runs the event loop until the download has ended, so the file and the index can be
        // checked right after the call. Failures come back as an empty optional.
        return test::waitFor(cache->cacheFromUrl(extension, key, url, std::move(decryptionKey)));
    }

    std::optional<QString> localCopy(const QString &extension, const QString &key, const QByteArray &bytes) {
        // The counter gives each copy a source file of its own, and the prefix source_ is what
        // strayFiles() uses to leave these files out.
        const QString source = tempPath(QStringLiteral("source_") + QString::number(++m_sources));
        writeFile(source, bytes);
        return test::waitFor(cache->cacheLocalFile(extension, key, source));
    }

    // The stored index as a map from key to path.
    std::map<std::string, std::string> storedIndex() const {
        // Read from the preferences and not from the cache, so it shows what a restart would find.
        // No stored index gives an empty map, the same as a stored {}; a value that is not a
        // string makes the JSON library throw.
        std::map<std::string, std::string> index;
        const auto text = preferences->getString(kIndexKey);
        if (!text) return index;
        const auto json = Json::parse(text->toStdString());
        for (const auto &[key, value] : json.items()) index[key] = value.get<std::string>();
        return index;
    }

    // Counts the requests that reached the relay for this one path, whatever the answer was, so a
    // failed attempt counts as well.
    int downloadsOf(const QString &name) const {
        int count = 0;
        for (const auto &call : relay.restCalls())
            if (call["path"] == (QStringLiteral("/api/uploads/") + name).toStdString()) ++count;
        return count;
    }

    // Every file under the test's folder that lies outside the media folder
    // and was not made by the test itself.
    QStringList strayFiles() const {
        QStringList stray;
        // Hidden and system entries are listed too, so that a file with a leading dot cannot go
        // unnoticed.
        QDirIterator it(tempDir(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = QFileInfo(it.next()).canonicalFilePath();
            const QString name = QFileInfo(path).fileName();
            // The slash after the folder's name matters: without it, files of a sibling such as
            // media_cache_old would pass as files of the media folder.
            if (path.startsWith(mediaDir() + QLatin1Char('/')) || name.startsWith(QLatin1String("source_")) ||
                name.startsWith(QLatin1String("prefs.json")) || name == QLatin1String("outside.txt"))
                continue;
            stray.append(path);
        }
        return stray;
    }

    // Members are destroyed in reverse order, so the cache goes first, while the preferences and
    // the relay it uses still exist.
    test::RelayServer relay;
    // All three folders lie under the test's own, which is what lets strayFiles() find a file
    // written to the wrong one.
    Paths paths{tempPath(QStringLiteral("support")), tempPath(QStringLiteral("tmp")), tempPath(QStringLiteral("cache"))};
    std::shared_ptr<Preferences> preferences;
    std::unique_ptr<DiskMediaCache> cache;

private:
    int m_sources = 0;
};

TEST(DiskMediaCacheNames, SafeKeysKeepTheirNameAndEverythingElseIsHashed) {
    struct Case {
        const char *key;
        const char *extension;
        const char *fileName;
    };
    // In a key that is kept, "::" becomes "__", so msg-1::v1 with mp4 gives msg-1__v1.mp4. An
    // extension that is empty, has eleven letters or holds other signs is replaced by bin. Two
    // keys with path parts show the hashed form.
    const Case cases[] = {
        {"msg-1::v1", "mp4", "msg-1__v1.mp4"},
        {"msg-1::0", "jpg", "msg-1__0.jpg"},
        {"msg-1::g12", "gif", "msg-1__g12.gif"},
        {"7d1c6f3e-0b2a-4f51-9c0e-1a2b3c4d5e6f", "m4a", "7d1c6f3e-0b2a-4f51-9c0e-1a2b3c4d5e6f.m4a"},
        {"msg-1", "b:c", "msg-1.bin"},
        {"msg-1", "", "msg-1.bin"},
        {"msg-1", "tar/../x", "msg-1.bin"},
        {"msg-1", "abcdefghijk", "msg-1.bin"},
        {"msg-1", "bat", "msg-1.bat"},
        // Near the device names Windows reserves, but none of them.
        {"CONSOLE", "jpg", "CONSOLE.jpg"},
        {"COM0", "jpg", "COM0.jpg"},
        {"LPT10", "jpg", "LPT10.jpg"},
        {"xcon", "jpg", "xcon.jpg"},
        {"../x", "jpg", "d6b96a97d147daaae49eb87a5ca7bfbc280e79551016df8aa5edc5920d21c274.jpg"},
        {"..\\..\\evil", "gif", "65592c3f339307bb926a52641d9dc74dd6d701f80e3d9ba0ea715bcce82c08b1.gif"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(DiskMediaCache::fileNameFor(QString::fromLatin1(c.key), QString::fromLatin1(c.extension)),
                  QString::fromLatin1(c.fileName));
    }
    // Forms that only look like the scheme's are hashed too.
    for (const char *key : {"msg-1::x1", "msg 1", "msg-1\n", "msg-1::", "profile_photo_group_1", "profile_photo_420777123456", "a:b", "",
                            // Device names Windows reserves, in any case and with any extension.
                            "CON", "con", "Prn", "aux", "NUL", "COM1", "com9", "LPT1", "lpt9", "aux.tar"}) {
        SCOPED_TRACE(key);
        // A hashed name has 64 hex digits and the 4 characters of ".jpg", 68 in all. None of the
        // listed keys would reach that length if it were kept as it is.
        EXPECT_EQ(DiskMediaCache::fileNameFor(QString::fromLatin1(key), QStringLiteral("jpg")).size(), 64 + 4);
    }
}

TEST(DiskMediaCacheNames, AProfilePhotoTakesItsExtensionFromTheLastSegmentOfThePath) {
    struct Case {
        const char *url;
        const char *extension;
    };
    // Only a dot in the last path segment counts. The dot of a.gif stands in the query and that of
    // a.b in a folder, so both fall back to jpg, as does p.bat:x, whose ending is no plain
    // extension.
    const Case cases[] = {
        {"https://chat.example.org/api/uploads/p.png?t=1700000000000", "png"},
        {"https://chat.example.org/api/uploads/photo", "jpg"},
        {"https://chat.example.org/api/uploads/photo?name=a.gif", "jpg"},
        {"https://cdn.example.org/a.b/photo", "jpg"},
        {"https://cdn.example.org/p.bat:x", "jpg"},
        {"https://cdn.example.org/p.webp", "webp"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(DiskMediaCache::profilePhotoExtension(QString::fromLatin1(c.url)), QString::fromLatin1(c.extension));
    }
}

// Follows one download through everything it touches: the answer, the file, the stored index, a
// single announcement and the temporary file, which has to be gone.
TEST_F(DiskMediaCacheTest, ADownloadIsCachedIndexedAnnouncedAndNeverFetchedAgain) {
    ChangeCounter changed(cache.get());
    const QString url = served(QStringLiteral("a.jpg"), "jpeg bytes");
    const auto path = fromUrl(QStringLiteral("jpg"), QStringLiteral("m1::0"), url);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, mediaFile(QStringLiteral("m1__0.jpg")));
    EXPECT_EQ(contentOf(*path), "jpeg bytes");
    EXPECT_EQ(storedIndex(), (std::map<std::string, std::string>{{"m1::0", path->toStdString()}}));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(QFile::exists(*path + QStringLiteral(".tmp")));

    // The index answers the second call. The path is the same, and the request count of the relay
    // stays at 1.
    EXPECT_EQ(fromUrl(QStringLiteral("jpg"), QStringLiteral("m1::0"), url), path);
    EXPECT_EQ(downloadsOf(QStringLiteral("a.jpg")), 1);
    EXPECT_EQ(cache->localPathFor(QStringLiteral("m1::0")), path);
    EXPECT_TRUE(cache->isCached(QStringLiteral("m1::0")));
}

TEST_F(DiskMediaCacheTest, EncryptedMediaAreOpenedWithTheKeyAndAWrongKeyCachesNothing) {
    const QByteArray key = CryptoUtils::generateContentKey();
    // 200003 bytes, with an ending unlike the rest, so a file that lost its tail would not compare
    // equal.
    const QByteArray plain = QByteArray(200000, 'v') + "end";
    const QString url = served(QStringLiteral("v.enc"), CryptoUtils::encryptBytes(plain, key));

    const auto path = fromUrl(QStringLiteral("mp4"), QStringLiteral("m2::v1"), url, key);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, mediaFile(QStringLiteral("m2__v1.mp4")));
    EXPECT_EQ(contentOf(*path), plain);

    test::LogCapture log;
    // The same sealed bytes, asked for under another media key and with a fresh content key. The
    // download itself succeeds and the opening fails; the caller sees an empty answer instead of
    // an exception.
    EXPECT_FALSE(fromUrl(QStringLiteral("mp4"), QStringLiteral("m3::v0"), url, CryptoUtils::generateContentKey()));
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin media] caching failed for m3::v0 (") + url + QStringLiteral("): ")));
    EXPECT_EQ(storedIndex().count("m3::v0"), 0u);
    EXPECT_FALSE(QFile::exists(mediaFile(QStringLiteral("m3__v0.mp4"))));
    EXPECT_FALSE(QFile::exists(mediaFile(QStringLiteral("m3__v0.mp4.tmp"))));
}

TEST_F(DiskMediaCacheTest, FailedDownloadsLogAndIndexNothing) {
    const QString url = served(QStringLiteral("x.jpg"), "bytes");
    struct Case {
        Answer answer;
        std::optional<QByteArray> key;
    };
    const Case cases[] = {
        {Answer::NotFound, std::nullopt},
        {Answer::ServerError, std::nullopt},
        {Answer::DropConnection, std::nullopt},
        // Shorter than announced: the part that came is no picture.
        {Answer::CutClosed, std::nullopt},
        {Answer::CutReset, std::nullopt},
        // An empty body has nothing to open.
        {Answer::EmptyOk, CryptoUtils::generateContentKey()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        // Removes the answer scripted for the case before, which would otherwise still apply to
        // the same path.
        relay.clearRestScript();
        if (c.answer == Answer::CutClosed || c.answer == Answer::CutReset)
            relay.cutRest(QStringLiteral("/api/uploads/"), "by", c.answer);
        else
            relay.answerRest(QStringLiteral("/api/uploads/"), c.answer);
        // The capture is new for each case. All cases expect the same log line, so an older one
        // would hide that a later case logged nothing.
        test::LogCapture log;
        ChangeCounter changed(cache.get());
        EXPECT_FALSE(fromUrl(QStringLiteral("jpg"), QStringLiteral("m4::0"), url, c.key));
        EXPECT_TRUE(log.contains(QStringLiteral("[Velorin media] caching failed for m4::0 (") + url + QStringLiteral("): ")));
        EXPECT_FALSE(cache->isCached(QStringLiteral("m4::0")));
        EXPECT_EQ(changed.count(), 0);
    }
    // Looks at the whole folder after the last case, which also catches a temporary file left by
    // any of the failed downloads.
    EXPECT_TRUE(QDir(mediaDir()).entryList(QDir::Files).isEmpty());
}

TEST_F(DiskMediaCacheTest, APeersAddressOutsideHttpsIsNeverFetched) {
    const QString local = tempPath(QStringLiteral("outside.txt"));
    // The file exists and could be read, so an empty answer for its address shows a refusal and
    // not a failed attempt to open it.
    writeFile(local, "a local file");
    for (const QString &url : {QUrl::fromLocalFile(local).toString(), QStringLiteral("http://example.org/x.jpg"),
                               QStringLiteral("ftp://example.org/x.jpg")}) {
        SCOPED_TRACE(url.toStdString());
        test::LogCapture log;
        EXPECT_FALSE(fromUrl(QStringLiteral("jpg"), QStringLiteral("m12::0"), url));
        EXPECT_TRUE(log.contains(QStringLiteral("[Velorin media] caching failed for m12::0 (")));
        // Asked again with a content key, since sealed media are first streamed to another folder
        // and the address has to be refused on that way too.
        EXPECT_FALSE(fromUrl(QStringLiteral("jpg"), QStringLiteral("m12::1"), url, CryptoUtils::generateContentKey()));
    }
    EXPECT_TRUE(QDir(mediaDir()).entryList(QDir::Files).isEmpty());
}

TEST_F(DiskMediaCacheTest, TwoDownloadsOfOneKeyFetchOnceAndShareTheFile) {
    const QString url = served(QStringLiteral("same.jpg"), "shared");
    // The delay keeps the first request unanswered while the second call is made, so the two
    // really overlap.
    relay.delayRest(QStringLiteral("/api/uploads/"), 20ms);
    // A QCoro task begins to run when it is called, not when it is awaited, so both downloads are
    // under way before the first wait.
    auto first = cache->cacheFromUrl(QStringLiteral("jpg"), QStringLiteral("m5::0"), url, std::nullopt);
    auto second = cache->cacheFromUrl(QStringLiteral("jpg"), QStringLiteral("m5::0"), url, std::nullopt);
    const auto firstPath = test::waitFor(std::move(first));
    const auto secondPath = test::waitFor(std::move(second));
    ASSERT_TRUE(firstPath);
    EXPECT_EQ(secondPath, firstPath);
    EXPECT_EQ(downloadsOf(QStringLiteral("same.jpg")), 1);
    EXPECT_EQ(contentOf(*firstPath), "shared");
}

TEST_F(DiskMediaCacheTest, ADownloadThatFailedLeavesTheNextCallerToTryAgain) {
    const QString url = served(QStringLiteral("retry.jpg"), "second time");
    // The count of 1 limits the error to the first request; the next one gets the file.
    relay.answerRest(QStringLiteral("/api/uploads/"), Answer::ServerError, 1);
    auto first = cache->cacheFromUrl(QStringLiteral("jpg"), QStringLiteral("m6::0"), url, std::nullopt);
    auto second = cache->cacheFromUrl(QStringLiteral("jpg"), QStringLiteral("m6::0"), url, std::nullopt);
    // The first caller gets the failure. The second, which asked for the same key meanwhile, must
    // not inherit it but has to make a request of its own.
    EXPECT_FALSE(test::waitFor(std::move(first)));
    const auto path = test::waitFor(std::move(second));
    ASSERT_TRUE(path);
    EXPECT_EQ(contentOf(*path), "second time");
}

TEST_F(DiskMediaCacheTest, LookupsDropEntriesWhoseFilesAreGoneOrEmpty) {
    const auto emptied = localCopy(QStringLiteral("jpg"), QStringLiteral("e::0"), "x");
    const auto removed = localCopy(QStringLiteral("jpg"), QStringLiteral("r::0"), "y");
    ASSERT_TRUE(emptied && removed);
    // One file now exists with zero bytes and the other is gone: two different reasons for a
    // lookup to drop its entry.
    writeFile(*emptied, QByteArray());
    QFile::remove(*removed);

    // An emptied file still counts as cached, but is no file to show.
    EXPECT_TRUE(cache->isCached(QStringLiteral("e::0")));
    ChangeCounter changed(cache.get());
    // The lookup for a path rejects the empty file and removes the entry, which is why isCached,
    // true a moment ago, is false on the next line.
    EXPECT_EQ(cache->localPathFor(QStringLiteral("e::0")), std::nullopt);
    EXPECT_FALSE(cache->isCached(QStringLiteral("e::0")));
    EXPECT_FALSE(cache->isCached(QStringLiteral("r::0")));
    EXPECT_TRUE(storedIndex().empty());
    // One announcement for each of the two dropped entries. They may come after the lookups have
    // returned, hence the wait. Asking for e::0 once more adds none, as its entry is already gone.
    EXPECT_TRUE(test::waitUntil([&] { return changed.count() == 2; }));
    EXPECT_FALSE(cache->isCached(QStringLiteral("never")));
}

// Asked about many keys at once, the cache answers as each lookup would:
// a file there (an empty one too), and neither a key whose file is gone nor
// one it never had.
TEST_F(DiskMediaCacheTest, ManyKeysAreAnsweredAtOnceAsEachLookupWould) {
    const auto kept = localCopy(QStringLiteral("jpg"), QStringLiteral("k::0"), "k");
    const auto emptied = localCopy(QStringLiteral("mp4"), QStringLiteral("k::v0"), "v");
    const auto removed = localCopy(QStringLiteral("jpg"), QStringLiteral("r::0"), "r");
    ASSERT_TRUE(kept && emptied && removed);
    writeFile(*emptied, QByteArray());
    QFile::remove(*removed);
    const QStringList keys = {QStringLiteral("k::0"), QStringLiteral("k::v0"), QStringLiteral("r::0"),
                              QStringLiteral("never::0")};
    // Has to come before the single lookups: isCached drops the entry of r::0, and the question
    // about many keys would then no longer meet an entry without a file.
    const QSet<QString> present = test::waitFor(cache->cachedAmong(keys));
    EXPECT_EQ(present, (QSet<QString>{QStringLiteral("k::0"), QStringLiteral("k::v0")}));
    // The set is compared with isCached key by key, so the two ways of asking cannot drift apart
    // unnoticed.
    for (const QString &key : keys) EXPECT_EQ(cache->isCached(key), present.contains(key)) << key.toStdString();
}

TEST_F(DiskMediaCacheTest, TheIndexOutlivesTheInstanceAndOnlyOneInstanceOwnsIt) {
    const auto path = localCopy(QStringLiteral("gif"), QStringLiteral("g1"), "gif");
    ASSERT_TRUE(path);
    // The fixture's own cache is still alive and owns the index. A second one would hold its own
    // view of the entries and overwrite those of the first.
    EXPECT_THROW(makeCache(), StateException);

    // Has to stand before the assignment, as makeCache() runs before the old instance would be
    // replaced.
    cache.reset();
    cache = makeCache();
    EXPECT_EQ(cache->localPathFor(QStringLiteral("g1")), path);

    // A stored index of the wrong shape reads as empty.
    for (const char *stored : {"", "[]", "not json", R"({"g1":1,"other":"/x"})"}) {
        SCOPED_TRACE(stored);
        cache.reset();
        // Written while no cache exists, so no instance can overwrite it and the next one finds it
        // at its start. The last form is valid JSON with a number where a path belongs.
        preferences->setString(kIndexKey, QString::fromLatin1(stored));
        cache = makeCache();
        EXPECT_FALSE(cache->isCached(QStringLiteral("g1")));
        EXPECT_FALSE(cache->isCached(QStringLiteral("other")));
    }
}

// A file that cannot be deleted (here a folder has taken its place) fails
// the eviction: the entry stays, so nothing claims the space was freed.
TEST_F(DiskMediaCacheTest, AnEvictionWhoseFileCannotBeDeletedFailsAndKeepsTheEntry) {
    const auto path = localCopy(QStringLiteral("jpg"), QStringLiteral("k::0"), "img");
    ASSERT_TRUE(path);
    ASSERT_TRUE(QFile::remove(*path));
    // A folder that is not empty cannot be removed as a file. Unlike missing permissions, this
    // also holds when the tests run with full rights.
    ASSERT_TRUE(QDir().mkpath(*path + QStringLiteral("/inside")));
    try {
        test::waitFor(cache->evict(QStringLiteral("k::0")));
        ADD_FAILURE() << "the eviction claimed the file was deleted";
    } catch (const CachedFilesKeptException &failure) {
        EXPECT_EQ(failure.files(), QStringList{*path});
    }
    // The lookup takes the folder for the file, as something exists at that path; what is checked
    // here is that the entry is still in the index.
    EXPECT_TRUE(cache->isCached(QStringLiteral("k::0")));
    EXPECT_EQ(storedIndex().count("k::0"), 1u);
}

// Evicting a message and clearing everything (the sign-out) delete every
// file they can; one that cannot be deleted keeps its entry, here and on
// disk, and the call says so, so nothing stays behind unindexed. Once the
// file can go, the next call takes it.
TEST_F(DiskMediaCacheTest, AFileThatCannotBeDeletedKeepsItsEntryAndFailsTheEvictionOrTheClearing) {
    struct Case {
        const char *name;
        std::function<QCoro::Task<void>(DiskMediaCache &)> remove;
    };
    // Both calls have to meet the same promises, so each runs through the whole body. The first
    // round ends with an empty cache, which lets the second one use the same keys and names again.
    const Case cases[] = {
        {"the message's media", [](DiskMediaCache &c) { return c.evictForMessage(QStringLiteral("m1")); }},
        {"everything", [](DiskMediaCache &c) { return c.clearAll(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto stuck = localCopy(QStringLiteral("jpg"), QStringLiteral("m1::0"), "stuck");
        const auto free = localCopy(QStringLiteral("mp4"), QStringLiteral("m1::v0"), "free");
        ASSERT_TRUE(stuck && free);
        // A folder with something in it has taken the file's place.
        ASSERT_TRUE(QFile::remove(*stuck));
        ASSERT_TRUE(QDir().mkpath(*stuck + QStringLiteral("/inside")));

        try {
            test::waitFor(c.remove(*cache));
            ADD_FAILURE() << "the call claimed every file was deleted";
        } catch (const CachedFilesKeptException &failure) {
            // Two files were to be deleted and one could be, so the message counts the one that
            // stayed.
            EXPECT_EQ(failure.message(), QStringLiteral("1 cached files could not be deleted"));
            EXPECT_EQ(failure.files(), QStringList{*stuck}) << "the caller cannot say which file stayed";
        }
        // The file that could go is gone although the other failed: the removal does not stop at
        // the first failure.
        EXPECT_FALSE(QFile::exists(*free));
        EXPECT_FALSE(cache->isCached(QStringLiteral("m1::v0")));
        EXPECT_TRUE(cache->isCached(QStringLiteral("m1::0")));
        // The stored index must hold the stuck file and nothing else. Without this entry no later
        // call would know that the file is there.
        EXPECT_EQ(storedIndex(), (std::map<std::string, std::string>{{"m1::0", stuck->toStdString()}}));
        // The same after a restart: the entry was written back.
        cache.reset();
        cache = makeCache();
        EXPECT_TRUE(cache->isCached(QStringLiteral("m1::0")));

        ASSERT_TRUE(QDir(*stuck).removeRecursively());
        // An ordinary file lies at the path again, so the same call can now delete it and leave
        // nothing behind.
        writeFile(*stuck, "stuck");
        test::waitFor(c.remove(*cache));
        // Folders are listed as well as files, so a folder left in the place of a file would show
        // here too.
        EXPECT_EQ(QDir(mediaDir()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
        EXPECT_TRUE(storedIndex().empty());
    }
}

TEST_F(DiskMediaCacheTest, EvictionRemovesTheFileAndAnUnknownKeyStillWritesAndAnnounces) {
    const auto path = localCopy(QStringLiteral("jpg"), QStringLiteral("k::0"), "img");
    ASSERT_TRUE(path);
    ChangeCounter changed(cache.get());
    test::waitFor(cache->evict(QStringLiteral("k::0")));
    EXPECT_FALSE(QFile::exists(*path));
    EXPECT_TRUE(storedIndex().empty());
    EXPECT_EQ(changed.count(), 1);

    // With the stored index removed, the {} found afterwards can only have been written by the
    // eviction of the unknown key.
    preferences->remove(kIndexKey);
    test::waitFor(cache->evict(QStringLiteral("unknown")));
    EXPECT_EQ(preferences->getString(kIndexKey), QStringLiteral("{}"));
    // The second announcement belongs to the unknown key: evict announces even when there was
    // nothing to delete.
    EXPECT_EQ(changed.count(), 2);
}

// Media of a message have its id as their key, or the id followed by "::" and a suffix. The key
// m10::0 also begins with m1, but the "::" does not follow there, so it has to survive.
TEST_F(DiskMediaCacheTest, EvictingAMessageTakesAllItsMediaAndNothingOfAnIdThatExtendsIt) {
    const QStringList mine = {QStringLiteral("m1"), QStringLiteral("m1::0"), QStringLiteral("m1::1"),
                              QStringLiteral("m1::v0"), QStringLiteral("m1::g1")};
    for (const auto &key : mine) ASSERT_TRUE(localCopy(QStringLiteral("bin"), key, key.toUtf8()));
    const auto other = localCopy(QStringLiteral("jpg"), QStringLiteral("m10::0"), "other");
    ASSERT_TRUE(other);

    ChangeCounter changed(cache.get());
    test::waitFor(cache->evictForMessage(QStringLiteral("m1")));
    // Five files went and one announcement came: the eviction of a message is announced as a
    // whole, not file by file.
    EXPECT_EQ(changed.count(), 1);
    for (const auto &key : mine) EXPECT_FALSE(cache->isCached(key)) << key.toStdString();
    EXPECT_EQ(QDir(mediaDir()).entryList(QDir::Files), QStringList{QStringLiteral("m10__0.jpg")});
    EXPECT_EQ(storedIndex(), (std::map<std::string, std::string>{{"m10::0", other->toStdString()}}));

    test::waitFor(cache->evictForMessage(QStringLiteral("nothing")));
    // Still 1: a message without media changes nothing and is not announced, unlike an unknown key
    // given to evict.
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(DiskMediaCacheTest, EvictingAMessageOrClearingAlsoTakesTheMediaWhoseDownloadWasStillRunning) {
    const QString url = served(QStringLiteral("late.jpg"), "late");
    // Holds the answer back for 20 ms, so the removal begins while the file has not yet arrived.
    relay.delayRest(QStringLiteral("/api/uploads/"), 20ms);
    const std::function<QCoro::Task<void>(DiskMediaCache &)> removals[] = {
        [](DiskMediaCache &c) { return c.evictForMessage(QStringLiteral("m11")); },
        [](DiskMediaCache &c) { return c.clearAll(); },
    };
    for (const auto &remove : removals) {
        auto downloading = cache->cacheFromUrl(QStringLiteral("jpg"), QStringLiteral("m11::0"), url, std::nullopt);
        // The removal is awaited before the download. If it looked only at entries present at that
        // moment, the late file would enter the cache afterwards and stay.
        test::waitFor(remove(*cache));
        // The answer of the download is not checked; what counts is that neither an entry nor a
        // file is left once both have ended.
        test::waitFor(std::move(downloading));
        EXPECT_FALSE(cache->isCached(QStringLiteral("m11::0")));
        EXPECT_FALSE(QFile::exists(mediaFile(QStringLiteral("m11__0.jpg"))));
        EXPECT_TRUE(storedIndex().empty());
    }
    // One request per round. The second round had to download again, which confirms that the first
    // removal took the media away.
    EXPECT_EQ(downloadsOf(QStringLiteral("late.jpg")), 2);
}

TEST_F(DiskMediaCacheTest, ClearingRemovesEveryIndexedFileAndTheStoredIndexButNotStrayFiles) {
    ASSERT_TRUE(localCopy(QStringLiteral("jpg"), QStringLiteral("a::0"), "a"));
    ASSERT_TRUE(localCopy(QStringLiteral("mp4"), QStringLiteral("b::v0"), "b"));
    // Lies in the media folder without an index entry. Clearing goes by the index, so this file
    // has to be left alone.
    writeFile(mediaFile(QStringLiteral("left.jpg.tmp")), "left over");
    ChangeCounter changed(cache.get());
    test::waitFor(cache->clearAll());
    EXPECT_EQ(QDir(mediaDir()).entryList(QDir::Files), QStringList{QStringLiteral("left.jpg.tmp")});
    // Clearing removes the preference altogether, whereas evicting the last entry leaves {}
    // behind.
    EXPECT_FALSE(preferences->contains(kIndexKey));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(cache->isCached(QStringLiteral("a::0")));
}

TEST_F(DiskMediaCacheTest, ALocalCopyLeavesItsSourceAndAMissingSourceCachesNothing) {
    // The name begins with source_ like those of localCopy, but the call is made directly because
    // the source is checked afterwards.
    const QString source = tempPath(QStringLiteral("source_photo.jpg"));
    writeFile(source, "photo");
    const auto path = test::waitFor(cache->cacheLocalFile(QStringLiteral("jpg"), QStringLiteral("p::0"), source));
    ASSERT_TRUE(path);
    EXPECT_EQ(contentOf(*path), "photo");
    EXPECT_EQ(contentOf(source), "photo");
    // Caching the cached file again keeps it.
    EXPECT_EQ(test::waitFor(cache->cacheLocalFile(QStringLiteral("jpg"), QStringLiteral("p::0"), *path)), path);
    // Source and target were the same file. A copy that emptied its target before reading would
    // have destroyed the content.
    EXPECT_EQ(contentOf(*path), "photo");

    test::LogCapture log;
    EXPECT_FALSE(test::waitFor(
        cache->cacheLocalFile(QStringLiteral("jpg"), QStringLiteral("q::0"), tempPath(QStringLiteral("missing")))));
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin media] local cache failed for q::0: ")));
    EXPECT_FALSE(cache->isCached(QStringLiteral("q::0")));
}

// Both the id and the file name come from another person's message, so neither may decide where a
// file is written.
TEST_F(DiskMediaCacheTest, HostileIdsAndFileNamesWriteNothingOutsideTheMediaFolder) {
    struct Case {
        const char *messageId;
        const char *fileName;
    };
    const Case cases[] = {
        {"..\\..\\evil", "a.b:c"},
        {"../x", "x.bat"},
        {"../../support/prefs", "../../y.txt"},
        {"/tmp/abs", "."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.messageId);
        const QString key = QString::fromLatin1(c.messageId);
        const QString fileName = QString::fromLatin1(c.fileName);
        // Takes what follows the last dot: "a.b:c" gives "b:c", "../../y.txt" gives "txt" and "."
        // gives nothing. The cache gets these pieces as they are and has to deal with them itself.
        const QString extension = fileName.mid(fileName.lastIndexOf(QLatin1Char('.')) + 1);
        const auto downloaded = fromUrl(extension, key, served(QStringLiteral("h.bin"), "hostile"));
        const auto copied = localCopy(extension, key + QStringLiteral("::0"), "hostile copy");
        for (const auto &path : {downloaded, copied}) {
            ASSERT_TRUE(path);
            // The canonical path has links and ".." resolved, so equality means that the file lies
            // directly in the media folder.
            EXPECT_EQ(QFileInfo(*path).canonicalPath(), mediaDir());
        }
        // Takes both media of the round, the one stored under the id itself and the one under the
        // id with ::0.
        test::waitFor(cache->evictForMessage(key));
        EXPECT_FALSE(cache->isCached(key));
    }
    EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().join(QLatin1Char(' ')).toStdString();
}

TEST_F(DiskMediaCacheTest, ALinkOutOfTheMediaFolderIsNeitherWrittenThroughNorDeleted) {
    const QString outside = tempPath(QStringLiteral("outside.txt"));
    writeFile(outside, "keep me");
    // mediaDir() is empty while the folder does not exist; in that case the folder is made from
    // the path it is going to have.
    QDir().mkpath(mediaDir().isEmpty() ? paths.applicationSupportFile(QStringLiteral("media_cache")) : mediaDir());
    // The link has the very name that the key m7::0 with jpg leads to, so writing to that path
    // without a look would overwrite the file outside.
    ASSERT_TRUE(QFile::link(outside, mediaFile(QStringLiteral("m7__0.jpg"))));

    test::LogCapture log;
    EXPECT_FALSE(localCopy(QStringLiteral("jpg"), QStringLiteral("m7::0"), "overwrite"));
    EXPECT_FALSE(fromUrl(QStringLiteral("jpg"), QStringLiteral("m7::0"), served(QStringLiteral("o.jpg"), "overwrite")));
    EXPECT_EQ(contentOf(outside), "keep me");

    // An index entry that leads out of the folder loses its entry, not the
    // file; a sibling folder whose name starts like the media folder's is
    // outside too.
    const QString siblingFolder = paths.applicationSupportFile(QStringLiteral("media_cache_old"));
    ASSERT_TRUE(QDir().mkpath(siblingFolder));
    const QString sibling = siblingFolder + QStringLiteral("/outside.txt");
    writeFile(sibling, "keep me");
    // Each target is tried with both ways of deleting: m8::0 through evict and m9::0 through
    // clearAll. The index entry is planted while the path leads outside.
    for (const QString &target : {outside, sibling}) {
        SCOPED_TRACE(target.toStdString());
        // Builds an index with a single entry, {"m8::0":"<target>"}, as if an earlier run had
        // stored it.
        preferences->setString(kIndexKey, QStringLiteral(R"({"m8::0":")") + target + QStringLiteral(R"("})"));
        cache.reset();
        cache = makeCache();
        test::waitFor(cache->evict(QStringLiteral("m8::0")));
        preferences->setString(kIndexKey, QStringLiteral(R"({"m9::0":")") + target + QStringLiteral(R"("})"));
        cache.reset();
        cache = makeCache();
        test::waitFor(cache->clearAll());
        EXPECT_EQ(contentOf(target), "keep me");
    }
}

// The address last cached is kept in a preference beside the photo. Comparing it with the address
// asked for decides whether to answer from disk or to fetch.
TEST_F(DiskMediaCacheTest, AProfilePhotoIsFetchedOncePerUrlAndANewUrlReplacesTheOldFile) {
    const QString phone = QStringLiteral("420777123456");
    const QString urlPreference = QStringLiteral("profile_photo_url_") + phone;
    // The address has no extension, so the photo is stored as jpg; the later p2.png shows the
    // change to another file name.
    const QString first = served(QStringLiteral("p1"), "first photo");
    const auto firstPath = test::waitFor(cache->cacheProfilePhoto(phone, first));
    ASSERT_TRUE(firstPath);
    EXPECT_EQ(*firstPath, mediaFile(QStringLiteral("profile_photos/420777123456.jpg")));
    EXPECT_EQ(preferences->getString(urlPreference), first);

    EXPECT_EQ(test::waitFor(cache->cacheProfilePhoto(phone, first)), firstPath);
    EXPECT_EQ(downloadsOf(QStringLiteral("p1")), 1);

    const QString second = served(QStringLiteral("p2.png"), "second photo");
    const auto secondPath = test::waitFor(cache->cacheProfilePhoto(phone, second));
    ASSERT_TRUE(secondPath);
    EXPECT_EQ(*secondPath, mediaFile(QStringLiteral("profile_photos/420777123456.png")));
    // The two names differ in their extension, so the new photo does not simply overwrite the old
    // one, which has to be deleted as a step of its own.
    EXPECT_FALSE(QFile::exists(*firstPath));
    EXPECT_EQ(contentOf(*secondPath), "second photo");

    // A failed download keeps the address last cached.
    relay.answerRest(QStringLiteral("/api/uploads/"), Answer::NotFound, 1);
    EXPECT_FALSE(test::waitFor(cache->cacheProfilePhoto(phone, served(QStringLiteral("p3.png"), "third"))));
    // If the address that failed were remembered instead, the next call with it would take the
    // second photo for the third.
    EXPECT_EQ(preferences->getString(urlPreference), second);
}

// An old photo that cannot be deleted answers none, as any failure does, and
// stays indexed; once it can go, the new address is cached.
TEST_F(DiskMediaCacheTest, AnOldProfilePhotoThatCannotBeDeletedAnswersNoneUntilItCan) {
    const QString phone = QStringLiteral("420777123456");
    const auto oldPath = test::waitFor(cache->cacheProfilePhoto(phone, served(QStringLiteral("p1"), "old")));
    ASSERT_TRUE(oldPath);
    ASSERT_TRUE(QFile::remove(*oldPath));
    // A folder with content stands where the old photo was, so deleting that photo has to fail.
    ASSERT_TRUE(QDir().mkpath(*oldPath + QStringLiteral("/inside")));
    const QString next = served(QStringLiteral("p2.png"), "new");

    test::LogCapture log;
    std::optional<QString> answered;
    // The exception of a failed deletion must not reach the caller here, unlike with evict and
    // clearAll; the empty answer stands for it.
    EXPECT_NO_THROW(answered = test::waitFor(cache->cacheProfilePhoto(phone, next)));
    EXPECT_EQ(answered, std::nullopt);
    EXPECT_EQ(log.count(QStringLiteral("[Velorin media] the old profile photo could not be deleted")), 1);
    EXPECT_EQ(cache->profilePhotoPath(phone), oldPath);
    // The old file is dealt with before the new address is fetched, so a failure there costs no
    // request.
    EXPECT_EQ(downloadsOf(QStringLiteral("p2.png")), 0);

    ASSERT_TRUE(QDir(*oldPath).removeRecursively());
    writeFile(*oldPath, "old");
    EXPECT_EQ(test::waitFor(cache->cacheProfilePhoto(phone, next)),
              mediaFile(QStringLiteral("profile_photos/420777123456.png")));
    EXPECT_FALSE(QFile::exists(*oldPath));
}

TEST_F(DiskMediaCacheTest, AProfilePhotoFromAnyOtherHostIsRefusedAndItsQueryNotLogged) {
    const QString phone = QStringLiteral("420777123456");
    const QString servedUrl = served(QStringLiteral("p1"), "photo");
    QUrl otherPort(servedUrl);
    // Moves to the next port, or to 1 when the relay has 65535, the highest number a port can
    // have.
    otherPort.setPort(relay.port() == 65535 ? 1 : relay.port() + 1);
    QUrl withUser(servedUrl);
    withUser.setUserName(QStringLiteral("someone"));
    // Four ways to differ from the accepted address: another host, another port, a user name in
    // front of the host, and the name localhost. The first carries a query whose word must not
    // appear in the log.
    for (const QString &url : {QStringLiteral("https://tracker.example/p.jpg?who=secret"), otherPort.toString(),
                               withUser.toString(), QStringLiteral("http://localhost:%1/api/uploads/p1").arg(relay.port())}) {
        SCOPED_TRACE(url.toStdString());
        test::LogCapture log;
        EXPECT_FALSE(test::waitFor(cache->cacheProfilePhoto(phone, url)));
        EXPECT_TRUE(log.contains(QStringLiteral("[Velorin media] profile photo refused, not on the server: ")));
        EXPECT_FALSE(log.contains(QStringLiteral("secret")));
    }
    EXPECT_EQ(downloadsOf(QStringLiteral("p1")), 0);
    // The unchanged address works with the same cache, so the refusals above were due to the
    // addresses and not to the photo or the relay.
    EXPECT_TRUE(test::waitFor(cache->cacheProfilePhoto(phone, servedUrl)));
    EXPECT_EQ(downloadsOf(QStringLiteral("p1")), 1);
}

// A message's media and profile photos are key spaces apart: a message whose
// id names a contact's photo, or the contact's phone itself, neither replaces
// the photo nor takes it away when it is deleted.
TEST_F(DiskMediaCacheTest, NoMessageIdReachesAProfilePhoto) {
    const QString phone = QStringLiteral("420777123456");
    const auto photo = test::waitFor(cache->cacheProfilePhoto(phone, served(QStringLiteral("face.jpg"), "the face")));
    ASSERT_TRUE(photo);
    EXPECT_EQ(*photo, mediaFile(QStringLiteral("profile_photos/420777123456.jpg")));

    // The first id is the key photos had in the old layout, the second is the name of the photo's
    // file without its extension, and the third is the name of the folder the photos lie in.
    for (const QString &id : {QStringLiteral("profile_photo_") + phone, phone, QStringLiteral("profile_photos")}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_TRUE(fromUrl(QStringLiteral("jpg"), id, served(QStringLiteral("gif_") + id, "a peer's gif")));
        EXPECT_TRUE(localCopy(QStringLiteral("jpg"), id + QStringLiteral("::0"), "another"));
        EXPECT_EQ(cache->profilePhotoPath(phone), photo);
        EXPECT_EQ(contentOf(*photo), "the face");
        // Both ways of deleting are tried with the id. Each may take the media just stored under
        // it, but the photo and its path have to stay.
        test::waitFor(cache->evictForMessage(id));
        test::waitFor(cache->evict(id));
        EXPECT_EQ(cache->profilePhotoPath(phone), photo);
        EXPECT_EQ(contentOf(*photo), "the face");
    }
    EXPECT_FALSE(cache->localPathFor(QStringLiteral("profile_photo_") + phone));

    // Clearing is the one removal here that covers both spaces, so it takes the photo as well.
    test::waitFor(cache->clearAll());
    EXPECT_FALSE(cache->profilePhotoPath(phone));
    EXPECT_FALSE(QFile::exists(*photo));
}

// A photo cached before the two spaces were apart lay among the message
// media: it is dropped with its file, and fetched again into its own space.
TEST_F(DiskMediaCacheTest, APhotoOfTheOldLayoutIsDroppedFromTheMessageMedia) {
    ASSERT_TRUE(localCopy(QStringLiteral("jpg"), QStringLiteral("m1::0"), "a message's photo"));
    const QString old = mediaFile(QStringLiteral("profile_photo_420111.jpg"));
    writeFile(old, "old face");
    // Adds the old entry to the real index by hand, beside the one of m1::0, so the test also
    // shows that the other entry survives the clean-up.
    auto index = storedIndex();
    index["profile_photo_420111"] = old.toStdString();
    preferences->setString(kIndexKey, QString::fromStdString(Json(index).dump()));
    cache.reset();
    cache = makeCache();

    EXPECT_FALSE(cache->localPathFor(QStringLiteral("profile_photo_420111")));
    EXPECT_TRUE(cache->localPathFor(QStringLiteral("m1::0")));
    // The lookup no longer finds the photo, but the stored index may be rewritten later, so the
    // test waits for it.
    EXPECT_TRUE(test::waitUntil([&] { return storedIndex().count("profile_photo_420111") == 0; }));
    EXPECT_FALSE(QFile::exists(old));
}

// Media come only from the program's own server, first address or redirect.
TEST_F(DiskMediaCacheTest, MediaFromAnyOtherHostAreRefused) {
    const QByteArray key = CryptoUtils::generateContentKey();
    const QString url = served(QStringLiteral("s1"), CryptoUtils::encryptBytes("secret photo", key));
    QUrl otherPort(url);
    otherPort.setPort(relay.port() == 65535 ? 1 : relay.port() + 1);
    // The addresses differ from the accepted one in host, port or the way the host is written. A
    // content key is passed along, so a refusal cannot be put down to a missing key.
    for (const QString &refused : {QStringLiteral("https://tracker.example/s1?who=secret"), otherPort.toString(),
                                   QStringLiteral("http://localhost:%1/api/uploads/s1").arg(relay.port())}) {
        SCOPED_TRACE(refused.toStdString());
        test::LogCapture log;
        EXPECT_FALSE(fromUrl(QStringLiteral("jpg"), QStringLiteral("m2::0"), refused, key));
        EXPECT_FALSE(log.contains(QStringLiteral("secret")));
    }
    // Another server on this machine that would answer: neither named first
    // nor reached through a redirect.
    test::RelayServer other;
    ASSERT_TRUE(other.listen());
    // The other server offers the same name and bytes sealed under the same key. If the cache did
    // contact it, the download would succeed and the checks would fail.
    other.putUpload(QStringLiteral("s1"), CryptoUtils::encryptBytes("secret photo", key));
    const QString elsewhere = other.restBase() + QStringLiteral("/api/uploads/s1");
    EXPECT_FALSE(fromUrl(QStringLiteral("jpg"), QStringLiteral("m2::0"), elsewhere, key));
    // The first address is the relay's own and is accepted; it is the target of the redirect that
    // has to be refused.
    relay.redirectRest(QStringLiteral("/moved"), elsewhere, 1);
    EXPECT_FALSE(fromUrl(QStringLiteral("jpg"), QStringLiteral("m2::1"), relay.restBase() + QStringLiteral("/moved"), key));
    // An empty answer alone could also mean that the file was fetched and thrown away. The empty
    // list shows that no request was sent at all.
    EXPECT_TRUE(other.restCalls().empty());
    EXPECT_EQ(downloadsOf(QStringLiteral("s1")), 0);
    EXPECT_TRUE(fromUrl(QStringLiteral("jpg"), QStringLiteral("m2::0"), url, key));
}

// A sealed download streams into the private folder and is opened there; a
// longer one than the cache takes, one that does not open under the key, and
// one that never ends all leave nothing behind, in the cache or the folder.
TEST_F(DiskMediaCacheTest, ASealedDownloadEntersTheCacheOnlyWhenItIsWholeAndOpens) {
    const QByteArray key = CryptoUtils::generateContentKey();
    // 3145735 bytes: 3 MiB and 7 more, so the length is no multiple of a round block size and a
    // lost last piece would show.
    const QByteArray plain(3 * 1024 * 1024 + 7, 'p');
    const auto opened = fromUrl(QStringLiteral("mp4"), QStringLiteral("m3::v0"),
                                served(QStringLiteral("big"), CryptoUtils::encryptBytes(plain, key)), key);
    ASSERT_TRUE(opened);
    EXPECT_EQ(contentOf(*opened), plain);

    cache.reset();
    // A cache with a body limit of 65536 bytes, so that the cases for too long and endless answers
    // need little data.
    cache = std::make_unique<DiskMediaCache>(preferences, paths, ServerEndpoint::loopback(relay.port()),
                                             HttpClient::Limits{5s, 5s, 5s, 64 * 1024});
    const QByteArray otherKey = CryptoUtils::generateContentKey();
    relay.answerRest(QStringLiteral("/api/uploads/endless"), Answer::Endless);
    // The first body seals 66560 bytes and so exceeds the limit of 65536. The others fail for
    // their key, for being cut to 20 bytes, or because the relay goes on sending until the limit
    // stops it.
    const struct {
        const char *name;
        QString url;
    } refused[] = {
        {"longer than the cap", served(QStringLiteral("long"), CryptoUtils::encryptBytes(QByteArray(65 * 1024, 'l'), key))},
        {"sealed under another key", served(QStringLiteral("other"), CryptoUtils::encryptBytes("x", otherKey))},
        {"cut short", served(QStringLiteral("short"), CryptoUtils::encryptBytes("whole", key).left(20))},
        {"never ends", relay.restBase() + QStringLiteral("/api/uploads/endless")},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(fromUrl(QStringLiteral("jpg"), QStringLiteral("m4::0"), c.url, key));
        EXPECT_FALSE(cache->localPathFor(QStringLiteral("m4::0")));
        EXPECT_FALSE(QFile::exists(mediaFile(QStringLiteral("m4__0.jpg"))));
        EXPECT_FALSE(QFile::exists(mediaFile(QStringLiteral("m4__0.jpg.tmp"))));
        // The folder for temporary files is checked as well, since sealed bytes are kept there
        // until they have been opened.
        EXPECT_TRUE(QDir(paths.temporaryDir()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

// However many media arrive at once, at most two downloads run at a time.
TEST_F(DiskMediaCacheTest, AtMostTwoDownloadsRunAtOnce) {
    const QByteArray key = CryptoUtils::generateContentKey();
    // Each answer takes at least 30 ms, long enough for the downloads to overlap and for the
    // polling below to see them running.
    relay.delayRest(QStringLiteral("/api/uploads/"), 30ms);
    std::vector<QCoro::Task<std::optional<QString>>> downloads;
    for (int i = 0; i < 6; ++i) {
        const QString name = QStringLiteral("c%1").arg(i);
        downloads.push_back(cache->cacheFromUrl(QStringLiteral("jpg"), QStringLiteral("m5::%1").arg(i),
                                                served(name, CryptoUtils::encryptBytes(name.toUtf8(), key)), key));
    }
    int most = 0;
    ASSERT_TRUE(test::waitUntil([&] {
        // Each look keeps the highest number seen so far, so a moment with too many downloads is
        // remembered after it has passed.
        most = std::max(most, cache->runningDownloads());
        // Zero running downloads is not enough to stop, as that may also be true between two of
        // them. The last one, c5, must have been requested and be in the cache too.
        return cache->runningDownloads() == 0 && downloadsOf(QStringLiteral("c5")) == 1 &&
               cache->localPathFor(QStringLiteral("m5::5"));
    }));
    // All six start in one turn of the event loop: without the limit the
    // first look finds them all running.
    EXPECT_LE(most, DiskMediaCache::kConcurrentDownloads);
    // Without this check, a count that stays at 0 would meet the upper limit as well.
    EXPECT_GE(most, 1);
    // Each download still writes its index back after its file is in.
    for (auto &download : downloads) EXPECT_TRUE(test::waitFor(std::move(download)));
    // The limit may delay a download but must not drop one: all six have to be in the cache at the
    // end.
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(cache->localPathFor(QStringLiteral("m5::%1").arg(i))) << i;
}

TEST(DiskMediaCacheLimits, ADownloadIsCappedAtTheLargestSealedMediaAndAPhotoLower) {
    // A sealed file is 12 + 16 = 28 bytes longer than its content, so the limit lies that much
    // above the largest media. With the bare size as the limit, media of exactly the largest size
    // would be refused.
    EXPECT_EQ(DiskMediaCache::defaultLimits().maxBodyBytes, MediaOptimizer::kMaxMediaBytes + 12 + 16);
    EXPECT_LT(DiskMediaCache::kMaxProfilePhotoBytes, DiskMediaCache::kMaxDownloadBytes);
}

} // namespace
} // namespace velorin
