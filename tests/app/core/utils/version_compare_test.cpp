/*
 * Checks how a published version is judged against the running program's version and build, and
 * what the judgement logs. Version numbers are compared first, and the build after the "+" decides
 * when they are equal. PackageInfo::fromText splits the program's own version text into the two
 * parts that isNewer takes, and the last test runs both together.
 */
#include "core/utils/version_compare.h"
#include "core/utils/package_info.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

QString s(const char *text) {
    return QString::fromUtf8(text);
}

// Missing parts count as zero, so "1.2" equals "1.2.0", and numbers compare as numbers, so 10
// beats 9. A current version that cannot be read ranks as 0.0. One leading "v" in either case and
// surrounding blanks are allowed.
TEST(VersionCompare, ComparesNumbersThenBuilds) {
    const struct {
        const char *remote;
        const char *current;
        // The running build comes from here and not from a "+9" in the current version. A
        // published build too large for an integer does not count as newer.
        const char *build;
        bool newer;
    } cases[] = {
        {"1.2.10", "1.2.9", "1", true},
        {"1.2.9", "1.2.10", "1", false},
        {"1.9.0", "2.0.0", "1", false},
        {"1.2", "1.2.0", "5", false},
        {"1.2.0+7", "1.2.0", "6", true},
        {"1.2.0+7", "1.2.0", "7", false},
        {"  V 1.3.0 \n", "1.2.0", "1", true},
        {"v2", "1.9.9", "1", true},
        {"1.2.0", "garbage", "0", true},
        {"0.0", "garbage", "0", false},
        {"1.0.0+3", "1.0.0+9", "build 2", true},
        {"1.0.0+99999999999999999999", "1.0.0", "1", false},
        {"1.0.0", "1.0.0", "", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VersionCompare::isNewer(s(c.remote), s(c.current), s(c.build)), c.newer)
            << c.remote << " vs " << c.current << "+" << c.build;
}

TEST(VersionCompare, ATextThatIsNoVersionIsNeverNewerAndIsLogged) {
    for (const char *remote : {"1.2.0beta", "", "<html>", "1..2", "1.2.", "+5", "vv1"}) {
        // A new capture for each text lets the check below demand exactly one line.
        test::LogCapture log;
        EXPECT_FALSE(VersionCompare::isNewer(s(remote), s("0.0.1"), s("1"))) << remote;
        EXPECT_EQ(log.lines(), QStringList{s("[Velorin update] version.txt is not a version: \"%1\"").arg(s(remote))});
    }
}

TEST(VersionCompare, LogsTheBuildsItCompares) {
    test::LogCapture log;
    EXPECT_TRUE(VersionCompare::isNewer(s("1.2.0+7"), s("1.2.0"), s("6")));
    EXPECT_EQ(log.lines(), QStringList{s("[Velorin update] Comparing builds: 7 vs 6")});
}

// The host's one text for the program splits into what the update check
// compares: that same text published is not newer, the next build is.
TEST(PackageInfo, SplitsTheProgramsTextIntoTheVersionAndTheBuildTheCheckCompares) {
    // Without a "+" the build is empty and ranks below 1, so the same version published as
    // "1.4.2+1" is newer.
    const struct {
        const char *text;
        const char *version;
        const char *build;
        const char *newerPublished;
    } cases[] = {
        {"1.4.2+142", "1.4.2", "142", "1.4.2+143"},
        {" 2.0.0+7\n", "2.0.0", "7", "2.0.0+8"},
        {"1.4.2", "1.4.2", "", "1.4.2+1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const PackageInfo info = PackageInfo::fromText(s(c.text));
        EXPECT_EQ(info.version, s(c.version));
        EXPECT_EQ(info.buildNumber, s(c.build));
        // The text goes in untrimmed, so isNewer has to cope with the same blanks as fromText.
        EXPECT_FALSE(VersionCompare::isNewer(s(c.text), info.version, info.buildNumber));
        EXPECT_TRUE(VersionCompare::isNewer(s(c.newerPublished), info.version, info.buildNumber));
    }
}

} // namespace
} // namespace velorin
