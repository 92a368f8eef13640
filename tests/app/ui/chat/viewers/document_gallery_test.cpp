/*
 * Drives a DocumentGalleryDialog with real widgets over a fake media cache and a fake file opener,
 * and checks its order, texts, selection, pinning, deletion and opening of files. SetUp() wires
 * the services and actions, so a test builds messages with document(), hands them to open() and
 * then acts on the cards. What the dialog does outside itself comes back through shared state: the
 * fixture's `pins`, the cache's `evictedKeys` and the opener's `opened`. Deletion is a task that
 * waits on a question, so a test starts it, turns the event loop, presses the dialog's button and
 * only then waits for the task.
 */
#include "data/local/database_exception.h"
#include "support/fakes/fake_media_cache.h"
#include "support/fakes/fake_platform.h"
#include "support/overlay_fixture.h"
#include "support/screenshot.h"
#include "support/shown_overlays.h"
#include "support/wait_for.h"
#include "ui/chat/viewers/document_gallery_dialog.h"
#include "ui/components/safe_file_opener.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QToolButton>
#include <gtest/gtest.h>

#include <utility>

namespace velorin {
namespace {

using namespace std::chrono_literals;

const QDateTime kNoon(QDate(2026, 12, 14), QTime(12, 0));

// Times count back from kNoon, so a larger `hoursAgo` means an older file: 30 gives 06:00 on the
// day before. The id doubles as the key under which the tests put the file in the cache.
Message document(const QString &id, std::optional<QString> name, int hoursAgo, bool pinned = false,
                 std::optional<qint64> size = 2048) {
    Message message;
    message.id = id;
    message.fileUrl = QStringLiteral("https://chat.velorin.app/files/") + id;
    message.fileName = std::move(name);
    message.fileSizeBytes = size;
    message.timestamp = kNoon.addSecs(-3600 * hoursAgo);
    message.isFilePinned = pinned;
    return message;
}

// Fails once when `failOnce` is set, as a store that cannot write does.
QCoro::Task<void> recordPin(QStringList *calls, bool *failOnce, QString id, bool pinned) {
    // The flag is read and cleared in one step, so the next call succeeds without a reset. The
    // throw comes before the append, which keeps a failed change out of `calls`.
    if (std::exchange(*failOnce, false)) throw DatabaseException(QStringLiteral("disk I/O error"));
    *calls << id + (pinned ? QStringLiteral("=pinned") : QStringLiteral("=unpinned"));
    // Makes the function a coroutine: the exception above is kept in the task and rises where the
    // task is awaited, not at the call.
    co_return;
}

TEST(DocumentGallerySizes, ReadInBytesKilobytesAndMegabytesWithAPoint) {
    // The unit is chosen before rounding. 1048575 is one byte short of a megabyte, so it stays in
    // KB, and 1048575 / 1024 = 1023.999 is then written as 1024.0. An unknown size reads as zero
    // bytes.
    const struct {
        std::optional<qint64> bytes;
        const char *text;
    } cases[] = {{1023, "1023 B"}, {1024, "1.0 KB"}, {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {std::nullopt, "0 B"}};
    for (const auto &c : cases) EXPECT_EQ(DocumentGalleryDialog::formatSize(c.bytes), QString::fromLatin1(c.text));
}

TEST(DocumentGalleryBadges, GoByHowTheLowerCasedNameEnds) {
    using Badge = DocumentGalleryDialog::Badge;
    // The bare name `pdf` is generic, so the ending has to include its dot. A missing name is
    // generic too.
    const struct {
        std::optional<QString> name;
        Badge badge;
    } cases[] = {{QStringLiteral("Report.PDF"), Badge::pdf},   {QStringLiteral("a.zip"), Badge::archive},
                 {QStringLiteral("b.RAR"), Badge::archive},    {QStringLiteral("pdf"), Badge::generic},
                 {QStringLiteral("notes.txt"), Badge::generic}, {std::nullopt, Badge::generic}};
    for (const auto &c : cases) EXPECT_EQ(DocumentGalleryDialog::badgeOf(c.name), c.badge) << c.name.value_or("-").toStdString();
}

// Shared setup for the gallery tests: the fakes live here for the whole test, so what the dialog
// did can be read after its tasks have ended.
class DocumentGalleryTest : public test::OverlayFixture {
protected:
    void SetUp() override {
        OverlayFixture::SetUp();
        services.mediaCache = cache;
        services.overlays = &host;
        services.typography = &typo();
        // Both pointers lead to fixture members, which outlive the task recordPin() returns.
        // Setting `pinFailsOnce` just before togglePin() is what makes that one change fail.
        actions.toggleFilePin = [this](QString id, bool pinned) { return recordPin(&pins, &pinFailsOnce, id, pinned); };
        actions.openFile = [this](QString path, QString name, QPointer<QWidget> asker) {
            opener.open(path, name, std::move(asker));
        };
    }

    // The dialog becomes a child of `root`, which deletes it, so tests need not. With a delay of 0
    // ms a long press is due at the first turn of the event loop, which longPress() relies on.
    DocumentGalleryDialog *open(const QList<Message> &messages) {
        auto *gallery = new DocumentGalleryDialog(messages, services, actions, &root);
        gallery->setGeometry(root.rect());
        gallery->setLongPressDelay(0ms);
        gallery->show();
        QCoreApplication::processEvents();
        return gallery;
    }

    QStringList order(DocumentGalleryDialog *gallery) {
        QStringList ids;
        for (const Message &message : gallery->documents()) ids << message.id;
        return ids;
    }

    static void longPress(QWidget *card) {
        test::mousePress(card, QPoint(10, 10));
        // The press timer fires only while events are processed. Without this turn between press
        // and release, the gesture would end as a plain click.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        test::mouseRelease(card, QPoint(10, 10));
    }

    QString received(const QString &name) {
        QFile file(tempPath(name));
        // A fatal ASSERT_TRUE cannot be used in a function that returns a value, so a failed open
        // is recorded and the function goes on. The file is closed, and its content flushed, when
        // `file` goes out of scope on return.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("content");
        return file.fileName();
    }

    std::shared_ptr<test::FakeMediaCache> cache = std::make_shared<test::FakeMediaCache>();
    std::shared_ptr<test::FakeFileOpener> files = std::make_shared<test::FakeFileOpener>();
    // Members are initialised in the order they are declared, so `files` has to stay above
    // `opener`, which is built from it.
    SafeFileOpener opener{files, &host, typo(), AppLocalizationsEn()};
    QStringList pins;
    bool pinFailsOnce = false;
    MediaViewerServices services;
    DocumentGalleryActions actions;
};

TEST_F(DocumentGalleryTest, APinnedOldestFileComesFirstAndTheOthersNewestFirst) {
    auto *gallery = open({document(QStringLiteral("old"), QStringLiteral("old.pdf"), 30, true),
                          document(QStringLiteral("mid"), QStringLiteral("mid.txt"), 5),
                          document(QStringLiteral("new"), std::nullopt, 1)});
    // By age alone the order would be new (1 hour), mid (5), old (30). The pin lifts `old` above
    // both, and the other two keep newest first.
    EXPECT_EQ(order(gallery), (QStringList{QStringLiteral("old"), QStringLiteral("new"), QStringLiteral("mid")}));
    EXPECT_EQ(gallery->title(), QStringLiteral("Documents (3)"));
    // The file arrives after the gallery was opened, yet the subtitle below says it is downloaded:
    // subtitleOf() asks the cache when called and does not rely on what held at opening.
    cache->putFile(QStringLiteral("mid"), received(QStringLiteral("mid.txt")));
    EXPECT_EQ(gallery->subtitleOf(gallery->documents()[2]), QStringLiteral("2.0 KB • Downloaded"));
    EXPECT_EQ(gallery->subtitleOf(gallery->documents()[1]), QStringLiteral("2.0 KB • On the server"));
    test::saveScreenshot(&root, QStringLiteral("document_gallery"));
}

TEST_F(DocumentGalleryTest, ASpoofedNameDrawsUnlikeTheNameItImitates) {
    // U+202E makes the text after it run right to left, so an unfiltered `txt.exe` would be drawn
    // as `exe.txt` and the whole name as `notesexe.txt`. U+200B has no width, so that name would
    // look exactly like `payment.pdf`.
    const std::pair<const char16_t *, const char16_t *> cases[] = {
        {u"notes\u202Etxt.exe", u"notesexe.txt"},
        {u"pay\u200Bment.pdf", u"payment.pdf"},
    };
    // Both names of a pair get the same badge, so only the name can differ.
    for (const auto &[received, imitated] : cases) {
        SCOPED_TRACE(QString::fromUtf16(received).toStdString());
        auto *gallery = open({document(QStringLiteral("a"), QString::fromUtf16(received), 1),
                              document(QStringLiteral("b"), QString::fromUtf16(imitated), 1)});
        const auto cards = gallery->findChildren<QWidget *>(QStringLiteral("documentCard"));
        ASSERT_EQ(cards.size(), 2);
        // Time, size and download state are equal within a pair as well, so any differing pixel
        // comes from how the name is drawn.
        EXPECT_NE(cards[0]->grab().toImage(), cards[1]->grab().toImage());
        // Compares pointers, not text: true for the first pair only, which gives one screenshot.
        if (received == cases[0].first) test::saveScreenshot(&root, QStringLiteral("document_gallery_spoofed_name"));
        delete gallery;
    }
}

TEST_F(DocumentGalleryTest, TwoSelectedHideThePinButtonAndPinningTheOnlyOneMovesItToTheTop) {
    auto *gallery = open({document(QStringLiteral("a"), QStringLiteral("a.pdf"), 1),
                          document(QStringLiteral("b"), QStringLiteral("b.zip"), 2),
                          document(QStringLiteral("c"), QStringLiteral("c.doc"), 3)});
    longPress(gallery->card(2));
    EXPECT_EQ(gallery->title(), QStringLiteral("Selected: 1"));
    EXPECT_TRUE(gallery->showsPinButton());
    EXPECT_TRUE(gallery->showsDeleteButton());
    longPress(gallery->card(0));
    EXPECT_FALSE(gallery->showsPinButton());
    EXPECT_TRUE(gallery->showsDeleteButton());
    test::saveScreenshot(&root, QStringLiteral("document_gallery_selected"));
    // While selecting, a click toggles a card. This one takes `a` out again and leaves only `c`,
    // the single selection that pinning needs.
    test::click(gallery->card(0), QPoint(10, 10));

    test::waitFor(gallery->togglePin());
    EXPECT_EQ(pins, QStringList{QStringLiteral("c=pinned")});
    EXPECT_FALSE(gallery->isSelecting());
    // `c` is the oldest and was last; its new pin puts it first, and the selection has ended with
    // the change.
    EXPECT_EQ(order(gallery), (QStringList{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(gallery->documents()[0].isFilePinned);
}

TEST_F(DocumentGalleryTest, APinChangeThatFailsLeavesTheOrderTheMarkAndTheSelection) {
    auto *gallery = open({document(QStringLiteral("a"), QStringLiteral("a.pdf"), 1),
                          document(QStringLiteral("b"), QStringLiteral("b.zip"), 2, true),
                          document(QStringLiteral("c"), QStringLiteral("c.doc"), 3)});
    const QStringList before = order(gallery);
    EXPECT_EQ(before, (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
    // Card 2 is the unpinned `c` and card 0 the pinned `b`, so the failure is tried both when
    // pinning and when unpinning.
    for (int card : {2, 0}) {
        SCOPED_TRACE(card);
        longPress(gallery->card(card));
        const QString id = gallery->documents()[card].id;
        pinFailsOnce = true;
        test::waitFor(gallery->togglePin());
        // A cleared flag proves that the action was really called and threw; otherwise the
        // unchanged state below would prove nothing.
        EXPECT_FALSE(pinFailsOnce);
        EXPECT_TRUE(pins.isEmpty());
        EXPECT_EQ(order(gallery), before);
        EXPECT_EQ(gallery->documents()[0].isFilePinned, true);
        EXPECT_EQ(gallery->documents()[1].isFilePinned, false);
        EXPECT_EQ(gallery->documents()[2].isFilePinned, false);
        EXPECT_TRUE(gallery->isSelecting());
        EXPECT_EQ(gallery->title(), QStringLiteral("Selected: 1"));
        EXPECT_EQ(gallery->selectedIds(), QStringList{id});
        EXPECT_TRUE(gallery->showsPinButton());
        // Ends the selection before the next pass. Left in place, the second long press would make
        // two selected, and the pin button would be hidden.
        gallery->closeOrClearSelection();
    }
}

TEST_F(DocumentGalleryTest, ADeletionThatFailsForOneFileTellsNothingAndKeepsTheSelection) {
    auto *gallery = open({document(QStringLiteral("a"), QStringLiteral("a.txt"), 1),
                          document(QStringLiteral("b"), QStringLiteral("b.txt"), 2)});
    longPress(gallery->card(0));
    longPress(gallery->card(1));
    cache->failingEvictions = {QStringLiteral("b")};
    // The task is kept, not waited for, because it stands still until the question is answered by
    // the press below.
    auto deletion = gallery->deleteSelected();
    QCoreApplication::processEvents();
    ASSERT_TRUE(test::pressDialogButton(host, QStringLiteral("Delete")));
    test::waitFor(std::move(deletion));
    // `a` was evicted before `b` failed and is not brought back, yet the title still counts both
    // as selected.
    EXPECT_EQ(cache->evictedKeys, QStringList{QStringLiteral("a")});
    EXPECT_EQ(test::shownNotice(host), QString());
    EXPECT_TRUE(gallery->isSelecting());
    EXPECT_EQ(gallery->title(), QStringLiteral("Selected: 2"));
}

TEST_F(DocumentGalleryTest, AFileNotHereSaysSoAndADownloadedProgramIsNeverRun) {
    auto *gallery = open({document(QStringLiteral("exe"), QStringLiteral("x.exe"), 1),
                          document(QStringLiteral("pdf"), QStringLiteral("Report.PDF"), 2),
                          document(QStringLiteral("far"), QStringLiteral("far.txt"), 3)});
    // Nothing was put in the cache for `far`, so the tap leads to a notice and the opener is not
    // reached.
    test::click(gallery->card(2), QPoint(10, 10));
    EXPECT_EQ(test::shownNotice(host), QStringLiteral("The file is not downloaded on this device"));
    EXPECT_TRUE(files->opened.isEmpty());

    const QString program = received(QStringLiteral("x.exe"));
    cache->putFile(QStringLiteral("exe"), program);
    test::click(gallery->card(0), QPoint(10, 10));
    EXPECT_TRUE(files->opened.isEmpty());

    // A PDF goes to its associated program here, not to the viewer.
    const QString pdf = received(QStringLiteral("Report.PDF"));
    cache->putFile(QStringLiteral("pdf"), pdf);
    test::click(gallery->card(1), QPoint(10, 10));
    // The list holds the PDF alone, which also shows that the tap on the program added nothing
    // later.
    EXPECT_EQ(files->opened, QStringList{pdf});
}

TEST_F(DocumentGalleryTest, DeletingEvictsTheSelectedFilesAndTheyReadOnTheServer) {
    cache->putFile(QStringLiteral("a"), received(QStringLiteral("a.txt")));
    auto *gallery = open({document(QStringLiteral("a"), QStringLiteral("a.txt"), 1),
                          document(QStringLiteral("b"), QStringLiteral("b.txt"), 2)});
    longPress(gallery->card(0));
    auto deletion = gallery->deleteSelected();
    QCoreApplication::processEvents();
    QWidget *dialog = test::topDialogContent(host);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChildren<QLabel *>()[0]->text(), QStringLiteral("Delete 1 files?"));
    ASSERT_TRUE(test::pressDialogButton(host, QStringLiteral("Delete")));
    test::waitFor(std::move(deletion));
    EXPECT_EQ(cache->evictedKeys, QStringList{QStringLiteral("a")});
    EXPECT_EQ(test::shownNotice(host), QStringLiteral("Deleted 1 files"));
    EXPECT_FALSE(gallery->isSelecting());
}

TEST_F(DocumentGalleryTest, NoFilesSaySo) {
    auto *gallery = open({});
    auto *empty = gallery->findChild<QLabel *>(QStringLiteral("documentGalleryEmpty"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text(), QStringLiteral("No documents"));
    // isVisibleTo() tells whether the label would show whenever the gallery does, so the check
    // does not depend on the windows above being on screen.
    EXPECT_TRUE(empty->isVisibleTo(gallery));
}

} // namespace
} // namespace velorin
