/*
 * Checks a cache of group member lists that is kept as one JSON object under a single preference
 * key. Each test builds a cache on a Preferences object, changes it through awaited setMembers and
 * remove calls, and compares both the lists read back and the exact JSON text stored. Since the
 * text is compared literally, the order of the groups counts too.
 */
#include "core/utils/app_exception.h"
#include "core/utils/preferences.h"
#include "data/local/group_members_cache.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <QDir>
#include <gtest/gtest.h>

namespace velorin {
namespace {

const QString kKey = QString::fromLatin1(GroupMembersCache::kPreferenceKey);

class GroupMembersCacheTest : public test::TempDirTest {
protected:
    void SetUp() override {
        test::TempDirTest::SetUp();
        prefs = std::make_shared<Preferences>(tempPath(QStringLiteral("prefs.json")));
    }
    QString stored() const { return prefs->getString(kKey).value_or(QStringLiteral("<none>")); }

    std::shared_ptr<Preferences> prefs;
};

TEST_F(GroupMembersCacheTest, AnEmptyCacheKnowsNoGroupAndRemoveWritesAnEmptyObject) {
    GroupMembersCache cache(prefs);
    EXPECT_TRUE(cache.membersOf(QStringLiteral("group_1")).isEmpty());
    // Removing an unknown group still writes: the key goes from missing to "{}".
    test::waitFor(cache.remove(QStringLiteral("group_1")));
    EXPECT_EQ(stored(), QStringLiteral("{}"));
}

TEST_F(GroupMembersCacheTest, ListsKeepTheirOrderAndGroupsKeepTheirPlace) {
    GroupMembersCache cache(prefs);
    test::waitFor(cache.setMembers(QStringLiteral("group_b"), {QStringLiteral("+420 111"), QStringLiteral("420222")}));
    test::waitFor(cache.setMembers(QStringLiteral("group_a"), {QStringLiteral("3")}));
    // Replacing the list of a known group keeps its place, so group_b stays before group_a
    // although it was written last.
    test::waitFor(cache.setMembers(QStringLiteral("group_b"), {QStringLiteral("9"), QStringLiteral("8")}));
    EXPECT_EQ(cache.membersOf(QStringLiteral("group_b")), (QStringList{"9", "8"}));
    EXPECT_EQ(stored(), QStringLiteral(R"({"group_b":["9","8"],"group_a":["3"]})"));

    // An empty list is kept as an entry, unlike remove(), which drops the key.
    test::waitFor(cache.setMembers(QStringLiteral("group_a"), {}));
    EXPECT_TRUE(cache.membersOf(QStringLiteral("group_a")).isEmpty());
    EXPECT_EQ(stored(), QStringLiteral(R"({"group_b":["9","8"],"group_a":[]})"));

    test::waitFor(cache.remove(QStringLiteral("group_b")));
    EXPECT_EQ(stored(), QStringLiteral(R"({"group_a":[]})"));
    EXPECT_EQ(GroupMembersCache(prefs).membersOf(QStringLiteral("group_a")), QStringList());
}

TEST_F(GroupMembersCacheTest, OverlappingWritesSeeEachOtherAndBothReachTheFile) {
    GroupMembersCache cache(prefs);
    auto first = cache.setMembers(QStringLiteral("group_1"), {QStringLiteral("1")});
    // Started before the first write is awaited, so it has to build on the first one's value;
    // otherwise the later save would lose group_1.
    auto second = cache.setMembers(QStringLiteral("group_2"), {QStringLiteral("2")});
    test::waitFor(std::move(first));
    test::waitFor(std::move(second));
    // A new Preferences object on the same path reads the file, not the values in memory.
    EXPECT_EQ(Preferences(prefs->filePath()).getString(kKey), QStringLiteral(R"({"group_1":["1"],"group_2":["2"]})"));
}

TEST_F(GroupMembersCacheTest, AnUnreadableTextReadsAsAnEmptyCache) {
    // In the second text group_1 is well formed, yet the one wrong value of group_2 makes the
    // whole text count as empty.
    const QString texts[] = {QStringLiteral("[\"group_1\"]"), QStringLiteral(R"({"group_1":["1"],"group_2":"2"})"),
                             QStringLiteral("not json"), QString()};
    for (const auto &text : texts) {
        prefs->setString(kKey, text);
        GroupMembersCache cache(prefs);
        EXPECT_TRUE(cache.membersOf(QStringLiteral("group_1")).isEmpty()) << text.toStdString();
    }
    prefs->setString(kKey, QStringLiteral("not json"));
    GroupMembersCache other(prefs);
    // The next write replaces the unreadable text, and "č" is stored as itself, not as an escape.
    test::waitFor(other.setMembers(QStringLiteral("group_3"), {QStringLiteral("č")}));
    EXPECT_EQ(stored(), QStringLiteral(R"({"group_3":["č"]})"));
}

TEST_F(GroupMembersCacheTest, AWriteThatCannotBeSavedFailsButTheValueIsReadable) {
    const QString blocked = tempPath(QStringLiteral("blocked"));
    ASSERT_TRUE(QDir().mkpath(blocked));
    auto unwritable = std::make_shared<Preferences>(blocked); // a folder cannot be saved over
    GroupMembersCache cache(unwritable);
    EXPECT_THROW(test::waitFor(cache.setMembers(QStringLiteral("group_1"), {QStringLiteral("1")})), AppException);
    // The exception comes from saving; the list in memory has already changed and is not rolled
    // back.
    EXPECT_EQ(cache.membersOf(QStringLiteral("group_1")), QStringList{QStringLiteral("1")});
}

} // namespace
} // namespace velorin
