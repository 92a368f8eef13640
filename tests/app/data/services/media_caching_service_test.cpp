/*
 * Checks which downloads the caching service asks for when it is given a message's media
 * references. One fixture puts a recording cache behind the service and compares key, extension
 * and address of each request; the other runs the service with the disk cache against a local
 * relay, so sealed bytes are fetched, opened and stored. Both use the same 32-byte key, which
 * travels in the message as base64 text and must reach the cache decoded.
 */
#include "core/crypto/crypto_utils.h"
#include "core/utils/preferences.h"
#include "data/local/disk_media_cache.h"
#include "data/services/media_caching_service.h"
#include "support/fakes/fake_media_cache.h"
#include "support/log_capture.h"
#include "support/relay/relay_server.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velorin {
namespace {

const QByteArray kKey = QByteArray(32, '\x07');
const QString kKeyText = QString::fromLatin1(kKey.toBase64());

class MediaCachingServiceTest : public ::testing::Test {
protected:
    static MessageMediaRefs message() {
        MessageMediaRefs refs;
        refs.messageId = QStringLiteral("msg-1");
        refs.roomId = QStringLiteral("420111");
        refs.groupContentKey = kKeyText;
        return refs;
    }

    // The downloads asked of the cache, as "key extension url".
    QStringList downloadsFor(MessageMediaRefs refs) {
        // The case loops call this repeatedly on one fixture, so the requests of the previous case
        // must go first.
        cache->downloads.clear();
        test::waitFor(service.cacheMediaIfAny(std::move(refs)));
        QStringList asked;
        for (const auto &download : cache->downloads) {
            // EXPECT rather than ASSERT: GoogleTest's fatal assertions need a function that
            // returns void.
            EXPECT_EQ(download.decryptionKey, kKey);
            asked.append(download.key + QLatin1Char(' ') + download.extension + QLatin1Char(' ') + download.url);
        }
        return asked;
    }

    // Declared before service, whose initializer uses it; members are built in declaration order.
    std::shared_ptr<test::FakeMediaCache> cache = std::make_shared<test::FakeMediaCache>();
    MediaCachingService service{cache};
};

TEST_F(MediaCachingServiceTest, EachMediumGoesUnderItsCacheKeyWithTheDecodedKey) {
    struct Case {
        const char *name;
        void (*fill)(MessageMediaRefs &);
        QStringList expected;
    };
    // Blank entries use up no number: of three images with a blank middle one, the last gets ::1
    // and loses its trailing space. A single GIF goes under the bare message id, while two get
    // ::g0 and ::g1. A file's extension is what follows the last dot, so report.final.pdf gives
    // pdf, and bin is used when there is none.
    const Case cases[] = {
        {"three images, the middle one blank",
         [](MessageMediaRefs &m) { m.imageUrl = QStringLiteral("https://h/a, ,https://h/b "); },
         {QStringLiteral("msg-1::0 jpg https://h/a"), QStringLiteral("msg-1::1 jpg https://h/b")}},
        {"two videos", [](MessageMediaRefs &m) { m.videoUrl = QStringLiteral("https://h/v0,https://h/v1"); },
         {QStringLiteral("msg-1::v0 mp4 https://h/v0"), QStringLiteral("msg-1::v1 mp4 https://h/v1")}},
        {"one GIF", [](MessageMediaRefs &m) { m.gifUrl = QStringLiteral("https://h/g"); },
         {QStringLiteral("msg-1 gif https://h/g")}},
        {"two GIFs", [](MessageMediaRefs &m) { m.gifUrl = QStringLiteral("https://h/g0,https://h/g1"); },
         {QStringLiteral("msg-1::g0 gif https://h/g0"), QStringLiteral("msg-1::g1 gif https://h/g1")}},
        {"a voice message", [](MessageMediaRefs &m) { m.audioUrl = QStringLiteral("https://h/a"); },
         {QStringLiteral("msg-1 m4a https://h/a")}},
        {"a file with an extension",
         [](MessageMediaRefs &m) {
             m.fileUrl = QStringLiteral("https://h/f");
             m.fileName = QStringLiteral("report.final.pdf");
         },
         {QStringLiteral("msg-1 pdf https://h/f")}},
        {"a file without a dot",
         [](MessageMediaRefs &m) {
             m.fileUrl = QStringLiteral("https://h/f");
             m.fileName = QStringLiteral("README");
         },
         {QStringLiteral("msg-1 bin https://h/f")}},
        {"a file without a name", [](MessageMediaRefs &m) { m.fileUrl = QStringLiteral("https://h/f"); },
         {QStringLiteral("msg-1 bin https://h/f")}},
        {"no media at all", [](MessageMediaRefs &m) { m.audioUrl = QStringLiteral(" "); }, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto refs = message();
        c.fill(refs);
        EXPECT_EQ(downloadsFor(refs), c.expected);
    }
}

TEST_F(MediaCachingServiceTest, WithoutAUsableKeyNothingIsFetched) {
    struct Case {
        std::optional<QString> key;
        QString line;
    };
    // An absent key and a null QString count as missing. The other two are present but unusable:
    // one has a character outside the base64 alphabet, the other is well formed but its four
    // characters hold only three bytes, not the 32 of kKey.
    const Case cases[] = {
        {std::nullopt, QStringLiteral("[MediaCachingService] no content key for msg-1 -- not caching.")},
        {QString(), QStringLiteral("[MediaCachingService] no content key for msg-1 -- not caching.")},
        {QStringLiteral("not*base64"), QStringLiteral("[MediaCachingService] malformed content key for msg-1: ")},
        {QStringLiteral("AAAA"), QStringLiteral("[MediaCachingService] malformed content key for msg-1: ")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        auto refs = message();
        refs.imageUrl = QStringLiteral("https://h/a,https://h/b");
        refs.videoUrl = QStringLiteral("https://h/v");
        refs.groupContentKey = c.key;
        // A new capture for each case, since two neighbouring cases expect the same line and the
        // earlier one could otherwise satisfy the later.
        test::LogCapture log;
        EXPECT_TRUE(downloadsFor(refs).isEmpty());
        EXPECT_TRUE(log.contains(c.line));
    }

    // A message without media says nothing about its key.
    auto plain = message();
    plain.groupContentKey.reset();
    test::LogCapture log;
    EXPECT_TRUE(downloadsFor(plain).isEmpty());
    EXPECT_FALSE(log.contains(QStringLiteral("[MediaCachingService]")));
}

class MediaCachingOverTheRelayTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // When this fails GoogleTest skips the test body, so no test runs with a null service.
        ASSERT_TRUE(relay.listen());
        // Media come only from the program's own server: the relay's port is known now.
        cache = std::make_shared<DiskMediaCache>(preferences,
                                                 Paths(tempPath(QStringLiteral("support")), tempPath(QStringLiteral("tmp")),
                                                       tempPath(QStringLiteral("cache"))),
                                                 ServerEndpoint::loopback(relay.port()));
        service = std::make_unique<MediaCachingService>(cache);
    }

    // Stores plain on the relay encrypted with kKey and returns its address, so that a cache file
    // equal to plain proves it was decrypted on the way.
    QString sealed(const QString &name, const QByteArray &plain) {
        relay.putUpload(name, CryptoUtils::encryptBytes(plain, kKey));
        return relay.restBase() + QStringLiteral("/api/uploads/") + name;
    }

    test::RelayServer relay;
    // tempPath is called here while the fixture is being constructed, before SetUp has run.
    std::shared_ptr<Preferences> preferences = std::make_shared<Preferences>(tempPath(QStringLiteral("prefs.json")));
    std::shared_ptr<DiskMediaCache> cache;
    std::unique_ptr<MediaCachingService> service;
};

TEST_F(MediaCachingOverTheRelayTest, AMessagesSealedMediaLandOpenedInTheCacheAndAreFetchedOnce) {
    MessageMediaRefs refs;
    refs.messageId = QStringLiteral("msg-2");
    refs.groupContentKey = kKeyText;
    refs.imageUrl = sealed(QStringLiteral("i0"), "photo 0") + QLatin1Char(',') + sealed(QStringLiteral("i1"), "photo 1");
    refs.videoUrl = sealed(QStringLiteral("v0"), "video 0");
    test::waitFor(service->cacheMediaIfAny(refs));

    const std::pair<const char *, QByteArray> expected[] = {
        {"msg-2::0", "photo 0"}, {"msg-2::1", "photo 1"}, {"msg-2::v0", "video 0"}};
    for (const auto &[key, plain] : expected) {
        const auto path = cache->localPathFor(QString::fromLatin1(key));
        // A fatal check, because path is dereferenced next.
        ASSERT_TRUE(path) << key;
        QFile file(*path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), plain);
    }
    // The second run over the same message must find all three media stored: the relay's count
    // stays at 3, where fetching again would make it 6.
    test::waitFor(service->cacheMediaIfAny(refs));
    EXPECT_EQ(relay.restCalls().size(), 3u);
}

// One message cannot start downloads without end: past the most media a
// message carries, the rest are left out.
TEST_F(MediaCachingServiceTest, AtMostTheMostMediaAMessageCarriesAreFetched) {
    auto refs = message();
    QStringList images;
    // The limit is 32, as the last key below shows, so this makes 40 images, i0 to i39.
    for (int i = 0; i < MediaCachingService::kMaxMediaPerMessage + 8; ++i)
        images.append(QStringLiteral("https://chat.example.org/api/uploads/i%1").arg(i));
    refs.imageUrl = images.join(QLatin1Char(','));
    // The images alone fill the limit and come before the voice message, so this one is left out
    // too.
    refs.audioUrl = QStringLiteral("https://chat.example.org/api/uploads/voice");
    const auto asked = downloadsFor(refs);
    ASSERT_EQ(asked.size(), MediaCachingService::kMaxMediaPerMessage);
    EXPECT_EQ(asked.first(), QStringLiteral("msg-1::0 jpg https://chat.example.org/api/uploads/i0"));
    EXPECT_EQ(asked.last(), QStringLiteral("msg-1::31 jpg https://chat.example.org/api/uploads/i31"));
}

} // namespace
} // namespace velorin
