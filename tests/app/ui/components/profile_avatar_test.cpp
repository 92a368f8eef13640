#include "support/fakes/fake_media_cache.h"
#include "support/temp_dir.h"
#include "ui/components/profile_avatar.h"

#include <QFile>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

namespace velorin {
namespace {

// A cache whose lookups answer the files the test has put in.
class FilesMediaCache : public test::FakeMediaCache {
public:
    std::optional<QString> profilePhotoPath(const QString &phone) override {
        const auto found = files.constFind(phone);
        return found == files.constEnd() ? std::nullopt : std::optional<QString>(*found);
    }
    QHash<QString, QString> files;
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

TEST_F(ProfileAvatarTest, ACachedPhotoShowsAtOnceAndTheCacheIsAskedOncePerOwnerAndAddress) {
    cache->files.insert(QStringLiteral("420111"), imageFile(QStringLiteral("a.png"), Qt::red));
    auto shown = avatar(QStringLiteral("420111"), kUrl);
    EXPECT_TRUE(shown->showsPhoto());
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
    EXPECT_TRUE(shown->showsPhoto());
    EXPECT_EQ(centreOf(*shown), QColor(Qt::blue));
}

TEST_F(ProfileAvatarTest, AFileThatIsNoImageShowsThePlaceholder) {
    const QString path = tempPath(QStringLiteral("broken.jpg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an image");
    file.close();
    cache->files.insert(QStringLiteral("420111"), path);
    EXPECT_FALSE(avatar(QStringLiteral("420111"), kUrl)->showsPhoto());
}

} // namespace
} // namespace velorin
