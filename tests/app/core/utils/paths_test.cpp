/*
 * Checks where Paths puts its support, cache and private temporary folders, when they come into
 * being and which permission bits they end up with. The fixture builds a Paths over three names
 * under the test's temporary path, and its helpers lay down files and folders with chosen modes
 * beforehand. A test then asks for a path, makes a temporary file or runs secureAtStart, and reads
 * the outcome back from the disk through modeOf. Expected modes are in Unix octal, so 0700 is a
 * folder open to its owner alone.
 */
#include "core/utils/file_system_exception.h"
#include "core/utils/paths.h"

#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace velorin {
namespace {

// Qt also reports what the current user may do, in separate User bits. This mask drops them and
// keeps the nine that a Unix mode has.
constexpr QFileDevice::Permissions kAllBits =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
    QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther |
    QFileDevice::ExeOther;

// Turns Qt's flags into a Unix mode by adding up one octal value for each flag set: ReadOwner and
// WriteOwner give 0400 | 0200 = 0600. A missing path has no flags and gives 0.
int modeOf(const QString &path) {
    const auto bits = QFileInfo(path).permissions() & kAllBits;
    int mode = 0;
    const std::pair<QFileDevice::Permission, int> table[] = {
        {QFileDevice::ReadOwner, 0400}, {QFileDevice::WriteOwner, 0200}, {QFileDevice::ExeOwner, 0100},
        {QFileDevice::ReadGroup, 040},  {QFileDevice::WriteGroup, 020},  {QFileDevice::ExeGroup, 010},
        {QFileDevice::ReadOther, 04},   {QFileDevice::WriteOther, 02},   {QFileDevice::ExeOther, 01}};
    for (const auto &[bit, value] : table)
        if (bits.testFlag(bit)) mode |= value;
    return mode;
}

class PathsTest : public test::TempDirTest {
protected:
    Paths paths() const {
        return Paths(tempPath(QStringLiteral("support")), tempPath(QStringLiteral("cache/tmp")),
                     tempPath(QStringLiteral("cache")));
    }
    // The mode is set after the file is closed, so the umask has no say in it. Missing parent
    // folders are made first, with default modes. A failed ASSERT leaves this helper, not the test
    // that called it.
    void write(const QString &name, QFileDevice::Permissions mode) const {
        QDir().mkpath(QFileInfo(tempPath(name)).absolutePath());
        QFile file(tempPath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        ASSERT_TRUE(QFile::setPermissions(tempPath(name), mode));
    }
    void folder(const QString &name, QFileDevice::Permissions mode) const {
        QDir().mkpath(tempPath(name));
        ASSERT_TRUE(QFile::setPermissions(tempPath(name), mode));
    }
};

TEST_F(PathsTest, EachFolderIsMadeOnFirstUseAndFilesLieInIt) {
    const auto p = paths();
    // Building a Paths touches nothing on the disk; the cacheFile call below is what makes the
    // folder.
    EXPECT_FALSE(QFileInfo::exists(tempPath(QStringLiteral("cache"))));
    EXPECT_EQ(p.cacheFile(QStringLiteral("velorin_tray.ico")), tempPath(QStringLiteral("cache/velorin_tray.ico")));
    EXPECT_TRUE(QFileInfo(tempPath(QStringLiteral("cache"))).isDir());
    EXPECT_EQ(p.applicationSupportFile(QStringLiteral("a")), tempPath(QStringLiteral("support/a")));
    EXPECT_EQ(p.temporaryDir(), tempPath(QStringLiteral("cache/tmp")));
}

TEST_F(PathsTest, ThePrivateFolderOfTheStandardPathsIsInTheUsersCacheFolder) {
    const auto standard = Paths::standard();
    // The added slash demands a real parent folder: without it a sibling such as "cache2" would
    // pass as lying in "cache".
    EXPECT_TRUE(standard.temporaryDir().startsWith(standard.cacheDir() + QLatin1Char('/')))
        << standard.temporaryDir().toStdString();
    EXPECT_FALSE(standard.temporaryDir().startsWith(QDir::tempPath() + QLatin1Char('/')));
}

TEST_F(PathsTest, ThePrivateFolderIsOnlyTheUsersEvenWhenItExistedOpen) {
    // Qt's permission digits are hexadecimal, in the order owner, user, group, other, so 0x7777 is
    // mode 0777. The folder exists before Paths sees it, so temporaryDir has to tighten it and not
    // merely create it well.
    folder(QStringLiteral("cache/tmp"), QFileDevice::Permissions(0x7777));
    EXPECT_EQ(modeOf(paths().temporaryDir()), 0700);
}

TEST_F(PathsTest, EachNewFileIsPrivateAndNamedAfresh) {
    const auto p = paths();
    const QString first = p.createTemporaryFile(QStringLiteral("opt_"), QStringLiteral(".jpg"));
    const QString second = p.createTemporaryFile(QStringLiteral("opt_"), QStringLiteral(".jpg"));
    EXPECT_NE(first, second);
    for (const auto &file : {first, second}) {
        EXPECT_EQ(QFileInfo(file).absolutePath(), tempPath(QStringLiteral("cache/tmp")));
        // At least six letters or digits must stand between the prefix and the suffix, which is
        // what keeps two files with the same prefix apart.
        EXPECT_TRUE(QFileInfo(file).fileName().contains(QRegularExpression(QStringLiteral("^opt_[A-Za-z0-9]{6,}\\.jpg$"))))
            << file.toStdString();
        EXPECT_EQ(QFileInfo(file).size(), 0);
        // This also proves that the file exists: a missing one would have size 0 as well, but mode
        // 0.
        EXPECT_EQ(modeOf(file), 0600);
    }
    EXPECT_EQ(modeOf(p.temporaryDir()), 0700);
}

TEST_F(PathsTest, AFileThatCannotBeMadeIsRaised) {
    // A plain file takes the name of the cache folder, so "cache/tmp" cannot be made beneath it.
    write(QStringLiteral("cache"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_THROW(paths().createTemporaryFile(QStringLiteral("a_"), QStringLiteral(".b")), FileSystemException);
}

// An earlier version left the profile readable by everyone: the start makes
// every folder 0700 and every file 0600, and empties the private folder.
TEST_F(PathsTest, TheStartTightensAnOldProfileAndSweepsThePrivateFolder) {
    // Dropping the user digit, 0x7755 is mode 0755 and 0x6644 below is 0644.
    const auto open = QFileDevice::Permissions(0x7755);
    const auto readable = QFileDevice::Permissions(0x6644);
    folder(QStringLiteral("support"), open);
    write(QStringLiteral("support/velorin.db"), readable);
    write(QStringLiteral("support/shared_preferences.json"), readable);
    folder(QStringLiteral("support/media_cache"), open);
    // The added execute bits make this 0745, so the start must take bits from the owner too, not
    // just from group and others.
    write(QStringLiteral("support/media_cache/photo.jpg"), readable | QFileDevice::ExeOwner | QFileDevice::ExeOther);
    folder(QStringLiteral("cache"), open);
    write(QStringLiteral("cache/velorin_tray.ico"), readable);
    write(QStringLiteral("cache/tmp/opt_old.jpg"), readable);
    // A file one level down makes the sweep go into subfolders and remove them as well.
    write(QStringLiteral("cache/tmp/inner/sync_old.bin"), readable);
    write(QStringLiteral("outside.txt"), readable);
    // Changing the mode through this link would alter a file outside the profile; the 0644 check
    // below would then fail.
    ASSERT_TRUE(QFile::link(tempPath(QStringLiteral("outside.txt")), tempPath(QStringLiteral("support/link"))));

    paths().secureAtStart();

    for (const char *dir : {"support", "support/media_cache", "cache", "cache/tmp"})
        EXPECT_EQ(modeOf(tempPath(QString::fromLatin1(dir))), 0700) << dir;
    for (const char *file :
         {"support/velorin.db", "support/shared_preferences.json", "support/media_cache/photo.jpg", "cache/velorin_tray.ico"})
        EXPECT_EQ(modeOf(tempPath(QString::fromLatin1(file))), 0600) << file;
    EXPECT_TRUE(QDir(tempPath(QStringLiteral("cache/tmp")))
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
    EXPECT_EQ(modeOf(tempPath(QStringLiteral("outside.txt"))), 0644) << "a link is never followed";
    EXPECT_TRUE(QFileInfo(tempPath(QStringLiteral("support/velorin.db"))).exists());
}

TEST_F(PathsTest, AStartWithNoProfileYetHasNothingToDo) {
    EXPECT_NO_THROW(paths().secureAtStart());
}

} // namespace
} // namespace velorin
