/*
 * Checks the card a chat message with a file draws: its size text, its name, what a tap does in
 * each state, and how names made to mislead are shown. The fixture wires a real opener and card to
 * a fake cache, a fake platform opener and a download that hangs on a gate, so a case decides when
 * a download ends and when a file is present. Taps go from the card through the services either to
 * the download or, once the cache holds the file, to the opener or a PDF viewer. The cache has to
 * be told of a file before a tap can open it, and cards belong to the fixture's root widget.
 */
#include "core/utils/async_event.h"
#include "support/fakes/fake_media_cache.h"
#include "support/fakes/fake_platform.h"
#include "support/long_texts.h"
#include "support/overlay_fixture.h"
#include "support/screenshot.h"
#include "support/shown_overlays.h"
#include "support/wait_for.h"
#include "ui/chat/media/message_file_item.h"
#include "ui/components/safe_file_opener.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace velorin {
namespace {

// Stands both for the sender and, in the one-to-one cases, for the room id.
const QString kEva = QStringLiteral("420777123456");
const QString kGroup = QStringLiteral("group_family");

// The default size reads as 1.5 KB. The id is also the key under which a case later puts the file
// into the cache, so the two must match.
Message fileMessage(const QString &id, const QString &room, std::optional<QString> name, qint64 size = 1536) {
    Message message;
    message.id = id;
    message.roomId = room;
    message.sender = kEva;
    message.text = QStringLiteral("[📎 Soubor]");
    message.fileUrl = QStringLiteral("https://chat.velorin.app/files/") + id;
    message.fileName = std::move(name);
    message.fileSizeBytes = size;
    return message;
}

// Takes the shared pointers by value because the coroutine outlives the lambda call that starts
// it. The count goes up before the first suspension, so a case can read it right after a tap,
// without running events.
QCoro::Task<void> downloadWhenLet(std::shared_ptr<AsyncEvent> gate, std::shared_ptr<int> calls) {
    ++*calls;
    co_await gate->wait();
}

// Holds what a case and its cards share: the cache, the opener, and the gate and counter behind
// the download. The download hangs until the case sets the gate.
class MessageFileItemTest : public test::OverlayFixture {
protected:
    // A download a case left waiting ends with the case, not suspended for good.
    void TearDown() override {
        // The gate opens before the events run, so that whatever it resumes can finish while the
        // members it uses still exist.
        m_gate->set();
        QCoreApplication::processEvents();
    }

    // Leaves openPdf unset, so a PDF goes to openFile like other files unless a case sets a
    // viewer. The gate and counter are captured as shared copies, while openFile reaches the
    // opener through the fixture and must not be called after it.
    std::shared_ptr<MessageMediaServices> services(bool isGroup = false) {
        auto services = std::make_shared<MessageMediaServices>();
        services->mediaCache = m_cache;
        services->isGroup = isGroup;
        auto gate = m_gate;
        auto calls = m_downloads;
        services->download = [gate, calls](MessageMediaRefs) { return downloadWhenLet(gate, calls); };
        services->openFile = [this](QString path, QString name, QPointer<QWidget> asker) {
            m_opener->open(path, name, std::move(asker));
        };
        return services;
    }

    // The root owns the card, so a case need not delete it. Cards made here land on the same spot;
    // a case that shows several moves them.
    MessageFileItem *item(const Message &message, std::shared_ptr<MessageMediaServices> services) {
        auto *item = new MessageFileItem(message, std::move(services), QColor(0xFF1565C0), &root);
        item->setGeometry(20, 20, 220, MessageFileItem::heightFor(true, 1.0));
        item->show();
        return item;
    }

    // Makes an empty file on disk, truncating one of the same name. It uses EXPECT because ASSERT
    // returns nothing and cannot stand in a function that returns a value.
    QString received(const QString &name) {
        const QString path = QDir(m_folder.path()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    QTemporaryDir m_folder;
    std::shared_ptr<test::FakeMediaCache> m_cache = std::make_shared<test::FakeMediaCache>();
    std::shared_ptr<test::FakeFileOpener> m_files = std::make_shared<test::FakeFileOpener>();
    // Built from m_files, so it must stay declared after it: members are initialised in the order
    // they are declared.
    std::unique_ptr<SafeFileOpener> m_opener =
        std::make_unique<SafeFileOpener>(m_files, &host, typo(), AppLocalizationsEn());
    std::shared_ptr<AsyncEvent> m_gate = std::make_shared<AsyncEvent>();
    // Counts downloads started, not finished.
    std::shared_ptr<int> m_downloads = std::make_shared<int>(0);
};

TEST(MessageFileItemSizes, SizesReadInBytesKilobytesAndMegabytesWithAPoint) {
    const struct {
        qint64 bytes;
        const char *text;
    } cases[] = {{0, "0 B"},           {1023, "1023 B"},    {1024, "1.0 KB"},        {1536, "1.5 KB"},
                 {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {78643200, "75.0 MB"}};
    // The unit is chosen before rounding: 1048575 bytes is one short of a megabyte, so it stays in
    // kilobytes, and 1023.999 rounds to 1024.0 KB. 78643200 is 75 times 1048576.
    for (const auto &c : cases) EXPECT_EQ(MessageFileItem::formatSize(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST(MessageFileItemNames, ANameInAnyCaseEndingInPdfIsAPdfAndANamelessFileIsAFile) {
    EXPECT_TRUE(MessageFileItem::isPdf(QStringLiteral("Report.PDF")));
    EXPECT_TRUE(MessageFileItem::isPdf(QStringLiteral("a.pdf")));
    // The last ending decides, so a program with .pdf inside its name does not pass for a PDF.
    EXPECT_FALSE(MessageFileItem::isPdf(QStringLiteral("a.pdf.exe")));
    EXPECT_EQ(MessageFileItem::shownName(fileMessage(QStringLiteral("m"), kEva, std::nullopt), AppLocalizationsEn()),
              QStringLiteral("File"));
    EXPECT_EQ(MessageFileItem::shownName(fileMessage(QStringLiteral("m"), kEva, std::nullopt), AppLocalizationsCs()),
              QStringLiteral("Soubor"));
}

TEST_F(MessageFileItemTest, AGroupFileDownloadsOnATapAndASecondTapMeanwhileDoesNothing) {
    auto *card = item(fileMessage(QStringLiteral("f1"), kGroup, QStringLiteral("Report.PDF")), services(true));
    EXPECT_EQ(card->statusText(), QStringLiteral("Tap to download"));
    card->activate();
    EXPECT_TRUE(card->isDownloading());
    EXPECT_EQ(card->statusText(), QStringLiteral("Downloading..."));
    // Still waiting on the gate here, so this tap meets a running download and must not start
    // another.
    card->activate();
    EXPECT_EQ(*m_downloads, 1);
    test::saveScreenshot(&root, QStringLiteral("file_card_downloading"));

    m_gate->set();
    ASSERT_TRUE(test::processEventsUntil([&] { return !card->isDownloading(); }));
    // The fake download puts nothing into the cache, so the card ends where it began and can be
    // tapped again.
    EXPECT_EQ(card->statusText(), QStringLiteral("Tap to download"));
}

TEST_F(MessageFileItemTest, AFileTheCacheAnnouncesBecomesOpenableWithoutARebuild) {
    auto *card = item(fileMessage(QStringLiteral("f2"), kEva, QStringLiteral("Report.PDF")), services());
    // One-to-one and not cached: the grey line, which does nothing.
    card->activate();
    EXPECT_EQ(*m_downloads, 0);
    test::saveScreenshot(&root, QStringLiteral("file_card_deleted_from_storage"));

    const QString path = received(QStringLiteral("f2.pdf"));
    // The card already exists, so it learns of the file from the cache's announcement. No events
    // run before the checks below: the change has to arrive within this call.
    m_cache->putFile(QStringLiteral("f2"), path);
    EXPECT_EQ(card->localPath(), path);
    EXPECT_TRUE(card->statusText().isEmpty());
    card->activate();
    EXPECT_EQ(m_files->opened, QStringList{path});
    test::saveScreenshot(&root, QStringLiteral("file_card_local"));
}

TEST_F(MessageFileItemTest, APdfGoesToTheViewerWhenThereIsOne) {
    auto withViewer = services();
    QStringList viewed;
    withViewer->openPdf = [&viewed](QString path, QString name) { viewed << path << name; };
    const QString path = received(QStringLiteral("f3.pdf"));
    // Cached before the card is made, so here the card finds the file when it is built, not
    // through an announcement.
    m_cache->putFile(QStringLiteral("f3"), path);
    item(fileMessage(QStringLiteral("f3"), kEva, QStringLiteral("Report.PDF")), withViewer)->activate();
    EXPECT_EQ(viewed, (QStringList{path, QStringLiteral("Report.PDF")}));
    EXPECT_TRUE(m_files->opened.isEmpty());
}

TEST_F(MessageFileItemTest, AReceivedProgramIsNeverStartedAndTheWarningShows) {
    for (const char *name : {"x.exe", "y.desktop"}) {
        // Takes the part before the first dot, so x.exe is cached and sent under the id p_x.
        const QString id = QStringLiteral("p_") + QString::fromLatin1(name).section(QLatin1Char('.'), 0, 0);
        const QString path = received(QString::fromLatin1(name));
        m_cache->putFile(id, path);
        item(fileMessage(id, kEva, QString::fromLatin1(name)), services())->activate();
        EXPECT_TRUE(m_files->opened.isEmpty()) << name;
        EXPECT_NE(test::topDialogContent(host), nullptr) << name;
    }
}

// A name that reorders or hides part of itself draws unlike the name it
// imitates (each pair gets the same icon, so only the name can differ), and
// the warning shows it with its codes, as plain text.
TEST_F(MessageFileItemTest, ASpoofedNameDrawsUnlikeTheNameItImitatesAndTheWarningShowsItsCodes) {
    // U+202E makes what follows it read right to left, so txt.exe after it looks like exe.txt and
    // the whole name like notesexe.txt. U+200B has no width, so payment looks unbroken. A null
    // warned text skips the opening step.
    const struct {
        const char16_t *received;
        const char16_t *imitated;
        const char16_t *warned;
    } cases[] = {
        {u"notes\u202Etxt.exe", u"notesexe.txt", u"notes[U+202E]txt.exe"},
        {u"pay\u200Bment.pdf", u"payment.pdf", nullptr},
        {u"<b>pay</b>ment.exe", u"payment.exe", u"<b>pay</b>ment.exe"},
    };
    int row = 0;
    for (const auto &c : cases) {
        const QString received = QString::fromUtf16(c.received);
        SCOPED_TRACE(received.toStdString());
        // The row goes up after its use: the first pair starts at 20 and takes ids s1 and i1, and
        // each later pair starts two card heights and two gaps of 8 lower.
        const int top = 20 + row++ * 2 * (MessageFileItem::heightFor(true, 1.0) + 8);
        auto *spoofed = item(fileMessage(QStringLiteral("s%1").arg(row), kGroup, received), services(true));
        auto *imitated = item(fileMessage(QStringLiteral("i%1").arg(row), kGroup, QString::fromUtf16(c.imitated)),
                              services(true));
        spoofed->move(20, top);
        imitated->move(20, top + MessageFileItem::heightFor(true, 1.0) + 8);
        // Both are uncached group files of the same size, so their status and size cannot account
        // for a difference.
        EXPECT_NE(spoofed->grab().toImage(), imitated->grab().toImage());
    }
    // The width is the card's 220 with 20 on either side; the height takes in the pairs laid out
    // above.
    root.resize(260, 20 + row * 2 * (MessageFileItem::heightFor(true, 1.0) + 8));
    test::saveScreenshot(&root, QStringLiteral("file_card_spoofed_names"));

    for (const auto &c : cases) {
        if (!c.warned) continue;
        // Not called received as in the loop above, since that would hide the fixture's method the
        // next line calls.
        const QString name = QString::fromUtf16(c.received);
        m_opener->open(received(QStringLiteral("w.exe")), name, &root);
        QWidget *dialog = test::topDialogContent(host);
        ASSERT_NE(dialog, nullptr);
        QLabel *body = nullptr;
        for (auto *label : dialog->findChildren<QLabel *>())
            if (label->text().contains(QString::fromUtf16(c.warned))) body = label;
        ASSERT_NE(body, nullptr) << "the warning names the file as " << QString::fromUtf16(c.warned).toStdString();
        // A label left to detect the format itself would take the b tags for markup, drop them and
        // show the imitated name.
        EXPECT_EQ(body->textFormat(), Qt::PlainText);
        // Compares pointers, not text: c refers into the array, so this holds for the first case
        // alone.
        if (c.received == cases[0].received) test::saveScreenshot(&root, QStringLiteral("file_warning_spoofed_name"));
        // Closes the warning so that the next pass finds its own dialog on top.
        ASSERT_TRUE(test::pressDialogButton(host, QStringLiteral("Cancel")));
    }
}

// A file another party named with a megabyte: its card, its grey line and
// the warning before opening it lay out the name's start and end.
TEST_F(MessageFileItemTest, AMegabyteLongNameHoldsTheUiThreadNoLongerThanTheBound) {
    for (const auto &[name, text] : test::longTexts()) {
        SCOPED_TRACE(name);
        const QString fileName = text + QStringLiteral(".exe");
        const QString path = received(QStringLiteral("long.exe"));
        m_cache->putFile(QStringLiteral("long"), path);
        MessageFileItem *card = nullptr;
        MessageFileItem *line = nullptr;
        // The order matters: each grab needs the widget made before it, and the last one paints
        // the warning that the tap opened. The id "gone" is never cached, so in a one-to-one chat
        // it gives the grey line.
        const double ms = test::longestThreadCpuMsOf({
            [&] { card = item(fileMessage(QStringLiteral("long"), kGroup, fileName), services(true)); },
            [&] { card->grab(); },
            [&] { line = item(fileMessage(QStringLiteral("gone"), kEva, fileName), services()); },
            [&] { line->grab(); },
            [&] { card->activate(); },
            [&] { root.grab(); },
        });
        EXPECT_LT(ms, test::kUiThreadBoundMs);
        // Also proves that the tap led to the warning: without a dialog there is no button to
        // press.
        ASSERT_TRUE(test::pressDialogButton(host, QStringLiteral("Cancel")));
        EXPECT_TRUE(m_files->opened.isEmpty());
        // Both are children of the root, so left alive they would be painted again in the next
        // pass's root grab and add to its time.
        delete card;
        delete line;
    }
}

// The message list under a card: it counts the presses that reach it.
class PressedList : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    // Qt passes a mouse press that a child ignores on to its parent, so the count tells whether
    // the card above kept the press.
    void mousePressEvent(QMouseEvent *event) override {
        ++presses;
        event->accept();
    }
};

// A press the list saw would start the message's long press there, whose
// sheet opens over the card; the grey line leaves its presses to the list.
TEST_F(MessageFileItemTest, AClickOnTheCardIsTheCardsAloneAndTheGreyLineLeavesItToTheList) {
    // The parent of both cards below, not a sibling, because an ignored press travels up through
    // parents.
    auto *list = new PressedList(&root);
    list->setGeometry(root.rect());
    list->show();
    auto *card = new MessageFileItem(fileMessage(QStringLiteral("f5"), kGroup, QStringLiteral("Report.pdf")),
                                     services(true), QColor(0xFF1565C0), list);
    card->setGeometry(20, 20, 220, MessageFileItem::heightFor(true, 1.0));
    card->show();
    QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
    EXPECT_EQ(list->presses, 0);
    EXPECT_EQ(*m_downloads, 1) << "the click did not download";

    auto *line = new MessageFileItem(fileMessage(QStringLiteral("f6"), kEva, QStringLiteral("Report.pdf")), services(),
                                     QColor(0xFF1565C0), list);
    line->setGeometry(20, 100, 220, MessageFileItem::heightFor(false, 1.0));
    line->show();
    QTest::mouseClick(line, Qt::LeftButton, {}, line->rect().center());
    EXPECT_EQ(list->presses, 1);
    // Still the one from the card: the press on the grey line reached the list without starting a
    // download.
    EXPECT_EQ(*m_downloads, 1);
}

} // namespace
} // namespace velorin
