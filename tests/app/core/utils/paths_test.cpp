#include "core/utils/paths.h"

#include "support/temp_dir.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace velorin {
namespace {

class PathsTest : public test::TempDirTest {};

TEST_F(PathsTest, EachFolderIsMadeOnFirstUseAndFilesLieInIt) {
    Paths paths(tempPath(QStringLiteral("support")), tempPath(QStringLiteral("tmp")), tempPath(QStringLiteral("cache")));
    EXPECT_FALSE(QFileInfo::exists(tempPath(QStringLiteral("cache"))));
    EXPECT_EQ(paths.cacheFile(QStringLiteral("velorin_tray.ico")), tempPath(QStringLiteral("cache/velorin_tray.ico")));
    EXPECT_TRUE(QFileInfo(tempPath(QStringLiteral("cache"))).isDir());
    EXPECT_EQ(paths.applicationSupportFile(QStringLiteral("a")), tempPath(QStringLiteral("support/a")));
    EXPECT_EQ(paths.temporaryFile(QStringLiteral("b")), tempPath(QStringLiteral("tmp/b")));
}

} // namespace
} // namespace velorin
