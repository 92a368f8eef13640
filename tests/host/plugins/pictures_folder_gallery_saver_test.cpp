/*
 * Checks the saver that copies a picture into a folder under a name made from the time. The saver
 * takes its time from a function, which the tests fix so that names can be compared exactly. It
 * answers with nothing when the picture was saved and with a text saying why when it was not.
 */
#include "plugins/gallery_saver/pictures_folder_gallery_saver.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace velorin::host {
namespace {

// The file is closed and its bytes written out when it goes out of scope, so the caller can use
// the returned path at once.
QString writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// A file that cannot be opened reads as empty, so a missing copy shows up as a failed comparison.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives the name Velorin_20261215_123005. As it never moves on, a second save has to meet the name
// of the first.
const QDateTime kNoon(QDate(2026, 12, 15), QTime(12, 30, 5));

TEST(PicturesFolderGallerySaver, CopiesUnderAFreeNameAndNeverReplacesAFileThere) {
    QTemporaryDir dir;
    // Neither of these two folders exists yet, so the saver has to create both.
    const QString pictures = dir.filePath(QStringLiteral("Pictures/deeper"));
    PicturesFolderGallerySaver saver(pictures, [] { return kNoon; });
    const QString source = writeFile(dir.filePath(QStringLiteral("m__0.jpg")), "first");

    EXPECT_EQ(test::waitFor(saver.saveImage(source)), std::nullopt);
    EXPECT_EQ(readFile(pictures + QStringLiteral("/Velorin_20261215_123005.jpg")), QByteArray("first"));

    // The source has new bytes but the time is the same, so the name is taken: the copy gets _2
    // and the first one keeps its bytes.
    writeFile(source, "second");
    EXPECT_EQ(test::waitFor(saver.saveImage(source)), std::nullopt);
    EXPECT_EQ(readFile(pictures + QStringLiteral("/Velorin_20261215_123005.jpg")), QByteArray("first"));
    EXPECT_EQ(readFile(pictures + QStringLiteral("/Velorin_20261215_123005_2.jpg")), QByteArray("second"));
}

TEST(PicturesFolderGallerySaver, AFileWithoutASuffixIsNamedByItsPictureFormat) {
    QTemporaryDir dir;
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::green);
    const QString source = dir.filePath(QStringLiteral("cached_without_suffix"));
    // The format is given because QImage would otherwise choose it from the suffix, and there is
    // none. The saver can then learn .png only from the content.
    ASSERT_TRUE(image.save(source, "PNG"));
    PicturesFolderGallerySaver saver(dir.filePath(QStringLiteral("out")), [] { return kNoon; });
    EXPECT_EQ(test::waitFor(saver.saveImage(source)), std::nullopt);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("out/Velorin_20261215_123005.png"))));
}

TEST(PicturesFolderGallerySaver, AMissingFileOrAnUnwritableFolderAnswersWhy) {
    QTemporaryDir dir;
    PicturesFolderGallerySaver saver(dir.filePath(QStringLiteral("out")), [] { return kNoon; });
    const auto missing = test::waitFor(saver.saveImage(dir.filePath(QStringLiteral("gone.jpg"))));
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->contains(QStringLiteral("gone.jpg")));

    // A plain file in place of the parent folder makes creating the folder fail even for root,
    // whom missing write permission would not stop.
    const QString blocker = writeFile(dir.filePath(QStringLiteral("blocker")), "a file where the folder should be");
    PicturesFolderGallerySaver blocked(blocker + QStringLiteral("/Pictures"), [] { return kNoon; });
    const QString source = writeFile(dir.filePath(QStringLiteral("p.jpg")), "jpeg");
    EXPECT_TRUE(test::waitFor(blocked.saveImage(source)));
}

TEST(PicturesFolderGallerySaver, TheDefaultFolderIsThePicturesFolderOfTheUsersHome) {
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    // A user-dirs file in the folder this names could move the Pictures folder elsewhere. Without
    // the variable, the configuration belongs under the empty home.
    qunsetenv("XDG_CONFIG_HOME");
    const PicturesFolderGallerySaver saver;
    // Put back before folder() is asked, so the saver must have settled its folder when it was
    // made.
    qputenv("HOME", oldHome);
    // qgetenv gives an empty value for an unset variable, which then simply stays unset.
    if (!oldConfig.isEmpty()) qputenv("XDG_CONFIG_HOME", oldConfig);
    EXPECT_EQ(saver.folder(), home.filePath(QStringLiteral("Pictures")));
}

} // namespace
} // namespace velorin::host
