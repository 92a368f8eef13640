#include "support/fakes/fake_media_cache.h"
#include "support/picture_files.h"
#include "support/screenshot.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"
#include "ui/components/avatar_photos.h"
#include "ui/components/profile_avatar.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPromise>
#include <QSignalSpy>
#include <qcoro/qcorofuture.h>

#include <gtest/gtest.h>

namespace velorin {
namespace {

// A cache whose lookups answer the files the test has put in.
class FilesMediaCache : public test::FakeMediaCache {
public:
    std::optional<QString> profilePhotoPath(const QString &phone) override {
        ++lookups;
        const auto found = files.constFind(phone);
        return found == files.constEnd() ? std::nullopt : std::optional<QString>(*found);
    }
    QHash<QString, QString> files;
    int lookups = 0;
};

// Decodes on the asking thread, as when the pool ends a decode before it is
// awaited; a decode asked while `held` is set ends only once it is released.
class ControlledAvatarPhotos : public AvatarPhotos {
public:
    using AvatarPhotos::AvatarPhotos;
    std::shared_ptr<QPromise<void>> held;

protected:
    QCoro::Task<QImage> decodeRound(QString path, int sizePx) override {
        if (held) {
            auto release = held->future();
            co_await release;
        }
        co_return roundPhoto(path, sizePx);
    }
};

class ProfileAvatarTest : public test::TempDirTest {
protected:
    QString imageFile(const QString &name, QColor color) const {
        QImage image(120, 80, QImage::Format_RGB32);
        image.fill(color);
        const QString path = tempPath(name);
        image.save(path, "PNG");
        return path;
    }

    std::unique_ptr<ProfileAvatar> avatar(const QString &owner, std::optional<QString> url) {
        return std::make_unique<ProfileAvatar>(cache, owner, std::move(url), 54,
                                               [] { return new QLabel(QStringLiteral("placeholder")); });
    }

    QColor centreOf(ProfileAvatar &shown) const { return shown.grab().toImage().pixelColor(27, 27); }

    std::shared_ptr<FilesMediaCache> cache = std::make_shared<FilesMediaCache>();
    const QString kUrl = QStringLiteral("https://server.example/api/uploads/p.jpg");
};

TEST_F(ProfileAvatarTest, NoAddressShowsThePlaceholderAndFetchesNothing) {
    for (const auto &url : {std::optional<QString>(), std::optional<QString>(QString())}) {
        auto shown = avatar(QStringLiteral("420111"), url);
        EXPECT_FALSE(shown->showsPhoto());
    }
    EXPECT_TRUE(cache->profilePhotos.isEmpty());
}

// The photo is decoded off the UI thread: the placeholder shows until it is in.
TEST_F(ProfileAvatarTest, ACachedPhotoShowsOnceDecodedAndTheCacheIsAskedOncePerOwnerAndAddress) {
    cache->files.insert(QStringLiteral("420111"), imageFile(QStringLiteral("a.png"), Qt::red));
    auto shown = avatar(QStringLiteral("420111"), kUrl);
    EXPECT_FALSE(shown->showsPhoto());
    ASSERT_TRUE(test::waitUntil([&] { return shown->showsPhoto(); }));
    EXPECT_EQ(centreOf(*shown), QColor(Qt::red));
    shown->setPhoto(QStringLiteral("420111"), kUrl);
    ASSERT_EQ(cache->profilePhotos.size(), 1);
    EXPECT_EQ(cache->profilePhotos.at(0).phone, QStringLiteral("420111"));
    EXPECT_EQ(cache->profilePhotos.at(0).photoUrl, kUrl);
    shown->setPhoto(QStringLiteral("420111"), kUrl + QStringLiteral("?t=2"));
    EXPECT_EQ(cache->profilePhotos.size(), 2);
}

TEST_F(ProfileAvatarTest, ThePhotoAppearsWhenTheCacheGetsItAndAGroupWorksTheSame) {
    auto shown = avatar(QStringLiteral("group_abc"), kUrl);
    EXPECT_FALSE(shown->showsPhoto());
    cache->files.insert(QStringLiteral("group_abc"), imageFile(QStringLiteral("g.png"), Qt::blue));
    Q_EMIT cache->changed();
    ASSERT_TRUE(test::waitUntil([&] { return shown->showsPhoto(); }));
    EXPECT_EQ(centreOf(*shown), QColor(Qt::blue));

    // A new file for the same address: the kept photo shows until the new one is decoded.
    cache->files.insert(QStringLiteral("group_abc"), imageFile(QStringLiteral("g2.png"), Qt::green));
    Q_EMIT cache->changed();
    EXPECT_EQ(centreOf(*shown), QColor(Qt::blue));
    ASSERT_TRUE(test::waitUntil([&] { return centreOf(*shown) == QColor(Qt::green); }));
}

// Asks again on every change, as each painter of avatars does.
class Painter {
public:
    Painter(AvatarPhotos &photos, QString owner, QString url) : m_photos(photos), m_owner(owner), m_url(url) {
        QObject::connect(&photos, &AvatarPhotos::changed, [this] { refresh(); });
        refresh();
    }
    void refresh() { shown = m_photos.photo(m_owner, m_url, 54); }
    QColor centre() const { return shown.toImage().pixelColor(27, 27); }
    QPixmap shown;

private:
    AvatarPhotos &m_photos;
    QString m_owner;
    QString m_url;
};

TEST_F(ProfileAvatarTest, APhotoDecodedBeforeItIsAwaitedReachesThePainterAfterThePlaceholder) {
    cache->files.insert(QStringLiteral("420111"), imageFile(QStringLiteral("a.png"), Qt::red));
    ControlledAvatarPhotos photos(cache);
    const Painter painter(photos, QStringLiteral("420111"), kUrl);
    EXPECT_TRUE(painter.shown.isNull());
    ASSERT_TRUE(test::waitUntil([&] { return !painter.shown.isNull(); }));
    EXPECT_EQ(painter.centre(), QColor(Qt::red));
}

TEST_F(ProfileAvatarTest, AKeptPhotoShowsUntilTheNewFileForTheSameAddressIsDecoded) {
    cache->files.insert(QStringLiteral("group_abc"), imageFile(QStringLiteral("g.png"), Qt::blue));
    ControlledAvatarPhotos photos(cache);
    const Painter painter(photos, QStringLiteral("group_abc"), kUrl);
    ASSERT_TRUE(test::waitUntil([&] { return painter.centre() == QColor(Qt::blue); }));

    auto held = std::make_shared<QPromise<void>>();
    photos.held = held;
    cache->files.insert(QStringLiteral("group_abc"), imageFile(QStringLiteral("g2.png"), Qt::green));
    Q_EMIT cache->changed();
    EXPECT_EQ(painter.centre(), QColor(Qt::blue));
    photos.held.reset();
    held->start();
    held->finish();
    ASSERT_TRUE(test::waitUntil([&] { return painter.centre() == QColor(Qt::green); }));
}

TEST_F(ProfileAvatarTest, AFileThatFailsAfterTheCacheReplacedItIsReadAgainAsTheCacheHoldsItNow) {
    const QString broken = tempPath(QStringLiteral("broken.jpg"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an image");
    file.close();
    cache->files.insert(QStringLiteral("420111"), broken);
    ControlledAvatarPhotos photos(cache);
    auto held = std::make_shared<QPromise<void>>();
    photos.held = held;
    const Painter painter(photos, QStringLiteral("420111"), kUrl);
    photos.held.reset();

    // The broken file is replaced while it is read.
    cache->files.insert(QStringLiteral("420111"), imageFile(QStringLiteral("new.png"), Qt::green));
    Q_EMIT cache->changed();
    held->start();
    held->finish();
    ASSERT_TRUE(test::waitUntil([&] { return !painter.shown.isNull(); }));
    EXPECT_EQ(painter.centre(), QColor(Qt::green));
}

// A tiny JPEG whose header states 40,000 x 40,000 pixels: its 8 x 8
// pixels of data with the two sizes of its frame header rewritten.
QByteArray hugeStatedJpeg() {
    QImage small(8, 8, QImage::Format_RGB32);
    small.fill(Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "JPEG");
    // The baseline frame header: marker, length (2), precision (1), height (2), width (2).
    const qsizetype frame = jpeg.indexOf("\xFF\xC0");
    if (frame < 0) return {};
    for (const qsizetype at : {frame + 5, frame + 7}) {
        jpeg[at] = char(40000 >> 8);
        jpeg[at + 1] = char(40000 & 0xFF);
    }
    return jpeg;
}

TEST_F(ProfileAvatarTest, AFileThatIsNoUsablePictureShowsThePlaceholderAndIsReadOnce) {
    const QByteArray hostile = hugeStatedJpeg();
    ASSERT_LT(hostile.size(), 1024);
    struct Case {
        const char *file;
        QByteArray bytes;
    };
    // One pixel wide and 20,000 long: scaled to cover a circle of 120 px
    // before it is cut, it would be 120 x 2,400,000 pixels.
    QImage thin(1, 20000, QImage::Format_RGB32);
    thin.fill(Qt::red);
    QByteArray thinPng;
    QBuffer thinBuffer(&thinPng);
    thinBuffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(thin.save(&thinBuffer, "PNG"));
    // Pictures their readers decode whole (or every coefficient of) before
    // they can cut a circle: a few kilobytes stating 16384 x 16384 and
    // 5600 x 5600 pixels.
    const Case cases[] = {{"broken.jpg", "not an image"},
                          {"hostile.jpg", hostile},
                          {"thin.png", thinPng},
                          {"progressive.jpg", test::jpegStating({16384, 16384}, true)},
                          {"screen.png", test::plainPng({{5600, 5600}})}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = tempPath(QString::fromLatin1(c.file));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        // Refused from the header alone, before any pixel is decoded.
        for (const int size : {54, 96, 120}) EXPECT_TRUE(AvatarPhotos::roundPhoto(path, size).isNull());

        cache->files.insert(QStringLiteral("420111"), path);
        cache->lookups = 0;
        auto shown = avatar(QStringLiteral("420111"), kUrl);
        auto *photos = shown->findChild<AvatarPhotos *>();
        ASSERT_NE(photos, nullptr);
        QSignalSpy decoded(photos, &AvatarPhotos::changed);
        ASSERT_TRUE(decoded.wait(10000));
        EXPECT_FALSE(shown->showsPhoto());
        // Refused once for every size of the owner's photo.
        for (const int size : {54, 96, 20}) EXPECT_TRUE(photos->photo(QStringLiteral("420111"), kUrl, size).isNull());
        EXPECT_EQ(cache->lookups, 1);
        if (c.bytes == hostile) {
            EXPECT_EQ(QImageReader(path).size(), QSize(40000, 40000));
            EXPECT_FALSE(test::saveScreenshot(shown.get(), QStringLiteral("avatar_hostile_photo_placeholder")).isEmpty());
        }
    }
}

} // namespace
} // namespace velorin
