/*
 * Drives a ShareNotifier through setFiles, setText, toggleSelection and clear, and reads the
 * result back as one ShareState value. Most checks compare a state copied earlier with the current
 * one. A last test counts the change signals behind that state, and one works on
 * ShareState::copyWith alone.
 */
#include "state/share_notifier.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

const QString kPhoto = QStringLiteral("/tmp/photo.jpg");
const QString kLink = QStringLiteral("https://example.org");

TEST(ShareNotifier, StartsEmptyAndClearEmptiesItAgain) {
    ShareNotifier share;
    EXPECT_EQ(share.state().get(), ShareState{});
    EXPECT_FALSE(share.state().get().text.has_value());
    share.setText(kLink);
    share.toggleSelection(QStringLiteral("420111"));
    share.clear();
    EXPECT_EQ(share.state().get(), ShareState{});
}

TEST(ShareNotifier, ANewShareKeepsTheOtherHalfAndEmptiesTheChosenChats) {
    ShareNotifier share;
    share.setFiles({kPhoto});
    share.toggleSelection(QStringLiteral("420111"));
    share.setText(kLink);
    const ShareState both = share.state().get();
    EXPECT_EQ(both.files, QStringList{kPhoto});
    EXPECT_EQ(both.text, kLink);
    EXPECT_TRUE(both.isSharing);
    EXPECT_TRUE(both.selectedIds.isEmpty());

    // A chat is chosen again because setText has just emptied the set; otherwise the check after
    // setFiles would pass without setFiles emptying anything.
    share.toggleSelection(QStringLiteral("group_a"));
    share.setFiles({});
    EXPECT_EQ(share.state().get().text, kLink);
    EXPECT_TRUE(share.state().get().files.isEmpty());
    EXPECT_TRUE(share.state().get().selectedIds.isEmpty());
}

TEST(ShareNotifier, TogglingTwiceLeavesTheChosenChatsAsTheyWere) {
    ShareNotifier share;
    share.setText(kLink);
    share.toggleSelection(QStringLiteral("420111"));
    // A copy, so that the later toggles cannot alter what the final state is compared with.
    const ShareState once = share.state().get();
    share.toggleSelection(QStringLiteral("group_a"));
    EXPECT_EQ(share.state().get().selectedIds, (QSet<QString>{QStringLiteral("420111"), QStringLiteral("group_a")}));
    share.toggleSelection(QStringLiteral("group_a"));
    EXPECT_EQ(share.state().get(), once);
}

TEST(ShareState, CopyWithNeverSetsTheTextBackToNone) {
    const ShareState withText{.files = {kPhoto}, .text = kLink, .isSharing = true, .selectedIds = {}};
    // The second argument names isSharing alone. The text it leaves out means "keep the old one",
    // so copyWith cannot be used to remove a text.
    const ShareState copy = withText.copyWith({QStringLiteral("420111")}, {.isSharing = false});
    EXPECT_EQ(copy.text, kLink);
    EXPECT_EQ(copy.files, QStringList{kPhoto});
    EXPECT_FALSE(copy.isSharing);
    EXPECT_EQ(copy.selectedIds, QSet<QString>{QStringLiteral("420111")});
}

TEST(ShareNotifier, EveryChangeIsAnnounced) {
    ShareNotifier share;
    int announced = 0;
    QObject::connect(&share.state(), &StateValueSignals::changed, [&] { ++announced; });
    share.setFiles({kPhoto});
    share.toggleSelection(QStringLiteral("420111"));
    share.clear();
    // Clearing an empty state still counts: setFiles, toggleSelection and two clears make 4.
    share.clear();
    EXPECT_EQ(announced, 4);
}

} // namespace
} // namespace velorin
