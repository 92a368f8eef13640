/*
 * Checks the two halves of sharing to chats: choosing the receivers, and turning the shared text
 * and files into calls for each of them. The selection functions work on plain lists and sets of
 * ids, so a small fixed chat list is enough to test them. The dispatch functions reach the outside
 * through sinks, which are replaced here by a recorder that keeps the order of the calls and the
 * batches themselves.
 */
#include "state/share_state.h"
#include "ui/main/share/share_dispatch.h"
#include "ui/main/share/share_selection.h"
#include "support/shared_contacts.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace velorin {
namespace {

// The phone doubles as the name, so one string identifies a chat. A group id such as group_1 goes
// into the same field.
Contact chat(const char *phone) {
    Contact c;
    c.phone = QString::fromUtf8(phone);
    c.name = c.phone;
    return c;
}

const QString kOwn = QStringLiteral("420111");
// The own number stands first, so a candidate list that kept it would fail on its size and on its
// front element.
const QList<SharedContact> kChats = test::shared({chat("420111"), chat("420222"), chat("420333"), chat("group_1")});

TEST(ShareSelection, CandidatesAreAllChatsButTheOwnNumber) {
    const QList<SharedContact> candidates = ShareSelection::candidates(kChats, kOwn);
    ASSERT_EQ(candidates.size(), 3);
    EXPECT_EQ(candidates.front()->phone, QStringLiteral("420222"));
}

// One starting selection with the answers expected for it. The ids to toggle are a list, so their
// order counts; the selection before and after is a set, so there it does not.
struct SelectAllCase {
    const char *name;
    QSet<QString> selected;
    bool allSelected;
    QStringList toggled;
    QSet<QString> after;
};

class SelectAllTest : public ::testing::TestWithParam<SelectAllCase> {};

// The members count: as many chosen ids as candidates is not "all" when one
// of them is no candidate.
TEST_P(SelectAllTest, ComparesTheChosenChatsWithTheCandidates) {
    const SelectAllCase &c = GetParam();
    const QList<SharedContact> candidates = ShareSelection::candidates(kChats, kOwn);
    EXPECT_EQ(ShareSelection::allSelected(candidates, c.selected), c.allSelected);
    const QStringList toggled = ShareSelection::idsToToggle(candidates, c.selected);
    EXPECT_EQ(toggled, c.toggled);
    QSet<QString> after = c.selected;
    // QSet::remove returns false for an id that was not in the set, so this flips each id: a
    // chosen one leaves, an absent one joins. With 420333 chosen and 420222 and group_1 toggled,
    // all three end up chosen.
    for (const QString &id : toggled)
        if (!after.remove(id)) after.insert(id);
    EXPECT_EQ(after, c.after);
}

// The candidates kChats yields for kOwn, and so the selection expected after selecting all from
// none or from a part.
const QSet<QString> kAll{QStringLiteral("420222"), QStringLiteral("420333"), QStringLiteral("group_1")};

// The id 420999 in the last two cases is no candidate. With 420222, 420333 and 420999 chosen the
// counts match at three, yet the answer is false and only group_1 is toggled. With all three
// candidates and 420999 chosen the answer is true, and toggling the three leaves 420999 alone in
// the selection: ids outside the candidates neither block the answer nor get toggled.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectAllTest,
    ::testing::Values(
        SelectAllCase{"noneChosen", {}, false,
                      {QStringLiteral("420222"), QStringLiteral("420333"), QStringLiteral("group_1")}, kAll},
        SelectAllCase{"someChosen", {QStringLiteral("420333")}, false,
                      {QStringLiteral("420222"), QStringLiteral("group_1")}, kAll},
        SelectAllCase{"allChosen", kAll, true,
                      {QStringLiteral("420222"), QStringLiteral("420333"), QStringLiteral("group_1")}, {}},
        SelectAllCase{"sameCountOtherMembers",
                      {QStringLiteral("420222"), QStringLiteral("420333"), QStringLiteral("420999")}, false,
                      {QStringLiteral("group_1")}, kAll + QSet<QString>{QStringLiteral("420999")}},
        SelectAllCase{"allChosenAndAnExtraId", kAll + QSet<QString>{QStringLiteral("420999")}, true,
                      {QStringLiteral("420222"), QStringLiteral("420333"), QStringLiteral("group_1")},
                      {QStringLiteral("420999")}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ShareSelection, ShortensTextsLongerThanFiftyCharacters) {
    const QString fifty(50, QLatin1Char('a'));
    EXPECT_EQ(ShareSelection::shortened(fifty), fifty);
    // 47 plus 4 characters make 51, one over the limit. The cut falls just before the c, because
    // the three dots count towards the fifty: 47 + 3 = 50.
    const QString fiftyOne = QString(47, QLatin1Char('b')) + QStringLiteral("cdef");
    const QString shown = ShareSelection::shortened(fiftyOne);
    EXPECT_EQ(shown, QString(47, QLatin1Char('b')) + QStringLiteral("..."));
    EXPECT_EQ(shown.size(), 50);
    EXPECT_EQ(ShareSelection::shortened(QString()), QString());
}

// Chosen ids found in the chat list come first, in its order. Those it lacks are not dropped but
// follow in ascending order, 420777 before 420888; a QSet has no defined iteration order, so
// without sorting this tail could differ between runs.
TEST(ShareSelection, ServesTheChosenChatsInListOrder) {
    const QSet<QString> chosen{QStringLiteral("group_1"), QStringLiteral("420222"), QStringLiteral("420888"),
                               QStringLiteral("420777")};
    EXPECT_EQ(ShareSelection::sendOrder(kChats, chosen),
              (QStringList{QStringLiteral("420222"), QStringLiteral("group_1"), QStringLiteral("420777"),
                           QStringLiteral("420888")}));
}

TEST(ShareDispatch, SortsFilesByTheEndingOfTheirPathInAnyCase) {
    // The last two paths are the traps: /a/mov has no dot before its ending and /a/jpg.txt only
    // mentions jpg in its name, so both count as plain files. Within each group the input order is
    // kept.
    const SortedShareFiles sorted = ShareDispatch::sortFiles(
        {QStringLiteral("/a/x.MP4"), QStringLiteral("/a/y.mov"), QStringLiteral("/a/z.avi"), QStringLiteral("/a/g.Gif"),
         QStringLiteral("/a/p.jpg"), QStringLiteral("/a/q.JPEG"), QStringLiteral("/a/r.png"), QStringLiteral("/a/s.webp"),
         QStringLiteral("/a/doc.pdf"), QStringLiteral("/a/mov"), QStringLiteral("/a/jpg.txt")});
    EXPECT_EQ(sorted.videos, (QStringList{QStringLiteral("/a/x.MP4"), QStringLiteral("/a/y.mov"), QStringLiteral("/a/z.avi")}));
    EXPECT_EQ(sorted.gifs, QStringList{QStringLiteral("/a/g.Gif")});
    EXPECT_EQ(sorted.images, (QStringList{QStringLiteral("/a/p.jpg"), QStringLiteral("/a/q.JPEG"),
                                          QStringLiteral("/a/r.png"), QStringLiteral("/a/s.webp")}));
    EXPECT_EQ(sorted.plain,
              (QStringList{QStringLiteral("/a/doc.pdf"), QStringLiteral("/a/mov"), QStringLiteral("/a/jpg.txt")}));
}

// What the sinks were asked, in order, one line per call.
struct RecordingSinks {
    QStringList calls;
    QList<MediaBatch> batches;

    // The text and batch closures hold a pointer to this recorder, so it must stay in place for as
    // long as the returned sinks are in use.
    ShareDispatch::Sinks sinks() {
        ShareDispatch::Sinks s;
        s.sendText = [this](const QString &room, const QString &text) { calls.append(room + QStringLiteral(" text ") + text); };
        s.enqueue = [this](MediaBatch batch) {
            // The phone has to be read before the batch is moved into the list below.
            calls.append(batch.contactPhone + QStringLiteral(" batch"));
            batches.append(std::move(batch));
        };
        // Sizes are made up, so the paths need not exist on disk: 1234 for notes.pdf, -1 for all
        // others.
        s.fileSize = [](const QString &path) { return path.endsWith(QStringLiteral("notes.pdf")) ? qint64(1234) : -1; };
        return s;
    }
};

TEST(ShareDispatch, ATextAndThreeFilesToTwoChats) {
    ShareState share;
    share.isSharing = true;
    share.text = QStringLiteral("look");
    share.files = {QStringLiteral("/home/u/a.JPG"), QStringLiteral("/home/u/b.mov"), QStringLiteral("/home/u/notes.pdf")};
    RecordingSinks recorded;
    ShareDispatch::send(share, {QStringLiteral("420222"), QStringLiteral("group_1")}, kOwn, recorded.sinks());

    // The first chat is served completely before the second starts. Each gets the text, then one
    // batch with the image and the video together, then a batch of its own for the plain file.
    EXPECT_EQ(recorded.calls, (QStringList{QStringLiteral("420222 text look"), QStringLiteral("420222 batch"),
                                           QStringLiteral("420222 batch"), QStringLiteral("group_1 text look"),
                                           QStringLiteral("group_1 batch"), QStringLiteral("group_1 batch")}));
    ASSERT_EQ(recorded.batches.size(), 4);
    for (int chatIndex = 0; chatIndex < 2; ++chatIndex) {
        // With two batches per chat, indexes 0 and 2 hold the media and 1 and 3 the plain file.
        const MediaBatch &media = recorded.batches[chatIndex * 2];
        EXPECT_EQ(media.myPhone, kOwn);
        EXPECT_EQ(media.images, QStringList{QStringLiteral("/home/u/a.JPG")});
        EXPECT_EQ(media.videos, QStringList{QStringLiteral("/home/u/b.mov")});
        EXPECT_TRUE(media.gifs.isEmpty());
        EXPECT_FALSE(media.file.has_value());
        const MediaBatch &file = recorded.batches[chatIndex * 2 + 1];
        EXPECT_EQ(file.myPhone, kOwn);
        // An empty optional never equals a string, so this also checks that the file is set.
        EXPECT_EQ(file.file, QStringLiteral("/home/u/notes.pdf"));
        EXPECT_EQ(file.fileName, QStringLiteral("notes.pdf"));
        EXPECT_EQ(file.fileSizeBytes, 1234);
        EXPECT_TRUE(file.images.isEmpty() && file.videos.isEmpty());
    }
}

// Neither state touches isSharing here; the expected calls follow from the text and the files
// alone.
TEST(ShareDispatch, OnlyATextSendsNoMediaAndOnlyFilesSendNoText) {
    ShareState text;
    text.text = QStringLiteral("hello");
    RecordingSinks onlyText;
    ShareDispatch::send(text, {QStringLiteral("420222")}, kOwn, onlyText.sinks());
    EXPECT_EQ(onlyText.calls, QStringList{QStringLiteral("420222 text hello")});

    ShareState files;
    files.files = {QStringLiteral("/x/report.docx")};
    RecordingSinks onlyFiles;
    ShareDispatch::send(files, {QStringLiteral("420222")}, kOwn, onlyFiles.sinks());
    // The size sink answers -1 for this path, and the batch is queued all the same.
    EXPECT_EQ(onlyFiles.calls, QStringList{QStringLiteral("420222 batch")});
    EXPECT_EQ(onlyFiles.batches.front().fileName, QStringLiteral("report.docx"));
}

} // namespace
} // namespace velorin
