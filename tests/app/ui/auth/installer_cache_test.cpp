/*
 * Runs InstallerCache::purge on real files in a temporary folder and checks three results
 * together: what is left on disk, the byte count returned and the log line. The fixture creates
 * the folder before each test, so a test only fills it, starts a log capture and then purges.
 */
#include "ui/auth/installer_cache.h"

#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace velorin {
namespace {

class InstallerCacheTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // QFile creates no missing parent folders, so without this a writeFile into dir() would
        // fail to open.
        ASSERT_TRUE(QDir().mkpath(dir()));
    }

    QString dir() const { return tempPath(QStringLiteral("tmp")); }
    QString inDir(const QString &name) const { return QDir(dir()).filePath(name); }

    // The file closes as the QFile leaves scope, so its full size is on disk before a purge. A
    // failed ASSERT_TRUE leaves only this function, not the calling test.
    static void writeFile(const QString &path, qint64 size) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'i'));
    }
};

TEST_F(InstallerCacheTest, RemovesOnlyLeftoverInstallerFilesAndCountsTheirBytes) {
    struct Entry {
        const char *name;
        qint64 size;
        bool removed;
    };
    // Sizes adding up to 1.5 MB for the removed ones.
    const Entry files[] = {
        {"Velorin-Setup.exe", 1'048'576, true},
        {"velorin-setup (2).EXE", 524'000, true},
        {"velorin-update-1.apk", 288, true},
        {"setup.exe", 70, false},
        {"velorin-setup.exe.part", 30, false},
        {"velorin-update-1.exe", 40, false},
        {"notes-velorin-setup.exe", 50, false},
    };
    // Ends at 1,048,576 + 524,000 + 288 = 1,572,864 bytes, which at 1,048,576 bytes to the MB is
    // the 1.5 MB of the log line.
    qint64 removedBytes = 0;
    for (const auto &file : files) {
        writeFile(inDir(QString::fromUtf8(file.name)), file.size);
        if (file.removed) removedBytes += file.size;
    }
    // A folder with a qualifying name, and a link with one to a file elsewhere.
    ASSERT_TRUE(QDir().mkpath(inDir(QStringLiteral("velorin-setup.exe"))));
    writeFile(inDir(QStringLiteral("velorin-setup.exe/inner.bin")), 10);
    const QString target = tempPath(QStringLiteral("kept-target.bin"));
    writeFile(target, 500);
    ASSERT_TRUE(QFile::link(target, inDir(QStringLiteral("Velorin-Setup-link.exe"))));

    test::LogCapture log;
    EXPECT_EQ(InstallerCache::purge(dir()), removedBytes);
    for (const auto &file : files)
        EXPECT_EQ(QFile::exists(inDir(QString::fromUtf8(file.name))), !file.removed) << file.name;
    EXPECT_TRUE(QFileInfo(inDir(QStringLiteral("velorin-setup.exe"))).isDir());
    EXPECT_TRUE(QFileInfo(inDir(QStringLiteral("Velorin-Setup-link.exe"))).isSymLink());
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[Velorin update] Freed 1.5 MB of old installers.")});
}

TEST_F(InstallerCacheTest, NothingToRemoveFreesNothingAndSaysNothing) {
    test::LogCapture log;
    // A folder that does not exist is treated like one with nothing to remove: 0 bytes and no log
    // line.
    EXPECT_EQ(InstallerCache::purge(tempPath(QStringLiteral("missing"))), 0);
    writeFile(inDir(QStringLiteral("setup.exe")), 10);
    EXPECT_EQ(InstallerCache::purge(dir()), 0);
    EXPECT_TRUE(log.lines().isEmpty());
}

} // namespace
} // namespace velorin
