#include "chat_program.h"
#include "screen_text.h"

#include "infra/websocket/websocket_outgoing_api.h"
#include "support/device/simulated_device.h"
#include "support/relay/relay_server.h"
#include "support/video_clip.h"
#include "support/wait_for.h"

#include <QBuffer>
#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QMap>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>

using namespace std::chrono_literals;

namespace velorin::host {
namespace {

// A carousel page is a square of this side in the bubble.
constexpr int kPageSide = 240;
// How far a side read off the screen may stray: the page's rounded corners
// and the edges of a JPEG.
constexpr int kSideSlack = 8;
// How far a pixel of a flat photo may stray from its colour on the screen.
constexpr int kColourTolerance = 40;
// A line of pixels counts as part of a photo when this many of them are its colour.
constexpr int kPixelsInALine = 20;
// The dots stand 6 pixels above the page's lower edge and are 6 high.
constexpr int kDotsFromBottom = 6;
constexpr int kDotSize = 6;
// A faded dot (white at 38 %) over a photo stays well below this in its
// weakest channel; the lit one reaches it.
constexpr int kFullWhite = 235;
// The pager's counter stands this far above the window's bottom.
constexpr int kCounterBottom = 48;
// The seconds after now whose names the saver finds taken.
constexpr int kPlantedSeconds = 180;
// The title bars of the chat, the gallery and the PDF viewer.
constexpr int kTitleBarHeight = 56;

// The photos the phone sends, each one flat colour so that the screen tells
// which one shows.
// None is near the red of the chat's banners or the blue of its buttons.
const QList<QColor> kPhotoColours = {QColor(220, 60, 200), QColor(40, 170, 60), QColor(60, 110, 230),
                                     QColor(230, 140, 20), QColor(30, 170, 170)};

QByteArray jpegOf(const QColor &colour) {
    QImage image(480, 480, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return bytes;
}

bool near(QRgb pixel, const QColor &colour) {
    return std::abs(qRed(pixel) - colour.red()) <= kColourTolerance &&
           std::abs(qGreen(pixel) - colour.green()) <= kColourTolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= kColourTolerance;
}

// Where `area` of the screen shows a block of `colour`: the tallest run of
// rows that each hold a good line of it, across the columns that hold a good
// line of it within that run; none when nothing does. Something else of a
// near colour elsewhere on the screen (a banner, a button) stands apart.
std::optional<QRect> blockOf(const QImage &screen, const QRect &area, const QColor &colour) {
    const QRect part = area.intersected(screen.rect());
    const auto matches = [&](int x, int y) { return near(screen.pixel(x, y), colour); };
    int bestTop = 0;
    int bestRows = 0;
    for (int y = part.top(), runTop = 0, rows = 0; y <= part.bottom(); ++y) {
        int inRow = 0;
        for (int x = part.left(); x <= part.right(); ++x) inRow += matches(x, y) ? 1 : 0;
        if (inRow < kPixelsInALine) {
            rows = 0;
            continue;
        }
        if (rows++ == 0) runTop = y;
        if (rows > bestRows) {
            bestRows = rows;
            bestTop = runTop;
        }
    }
    if (bestRows == 0) return std::nullopt;
    QList<int> xs;
    for (int x = part.left(); x <= part.right(); ++x) {
        int inColumn = 0;
        for (int y = bestTop; y < bestTop + bestRows; ++y) inColumn += matches(x, y) ? 1 : 0;
        if (inColumn >= kPixelsInALine) xs.append(x);
    }
    if (xs.isEmpty()) return std::nullopt;
    return QRect(xs.first(), bestTop, xs.last() - xs.first() + 1, bestRows);
}

bool isPageSized(const QRect &block) {
    return std::abs(block.width() - kPageSide) <= kSideSlack && std::abs(block.height() - kPageSide) <= kSideSlack;
}

// The dots at the foot of a carousel page showing a flat `colour`, left to
// right, read along their middle: for each, whether it is drawn full white
// (the page shown) rather than faded.
QList<bool> dotsOn(const QImage &screen, const QRect &page, const QColor &colour) {
    const int y = page.bottom() - kDotsFromBottom - kDotSize / 2 + 1;
    QList<bool> dots;
    // The lightest channel's peak in the dot being read.
    std::optional<int> lightest;
    for (int x = page.left() + kSideSlack; x <= page.right() - kSideSlack; ++x) {
        const QRgb pixel = screen.pixel(x, y);
        if (near(pixel, colour)) {
            if (lightest) dots.append(*lightest > kFullWhite);
            lightest.reset();
            continue;
        }
        lightest = std::max(lightest.value_or(0), std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)}));
    }
    if (lightest) dots.append(*lightest > kFullWhite);
    return dots;
}

// A one-page PDF that reads `text` in large black letters.
QByteArray pdfReading(const QString &text) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font;
    font.setPixelSize(48);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, writer.width(), writer.height() / 3), Qt::AlignCenter, text);
    painter.end();
    return bytes;
}

// The files in `folder` by name, with their contents.
QMap<QString, QByteArray> filesIn(const QString &folder) {
    QMap<QString, QByteArray> files;
    for (const auto &name : QDir(folder).entryList(QDir::Files)) {
        QFile file(QDir(folder).filePath(name));
        if (file.open(QIODevice::ReadOnly)) files.insert(name, file.readAll());
    }
    return files;
}

// The saver names a picture after the second it is saved in.
QString savedNameAt(const QDateTime &when) {
    return QStringLiteral("Velorin_") + when.toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

// Today's long date in English, word by word: the weekday, the month, the day and the year.
QStringList todaysDateWords() {
    static const char *const weekdays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    static const char *const months[] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
    const QDate today = QDate::currentDate();
    return {QLatin1String(weekdays[today.dayOfWeek() - 1]), QLatin1String(months[today.month() - 1]),
            QString::number(today.day()), QString::number(today.year())};
}

// The middle of what `area` of the screen draws in strong red: the
// gallery's delete button in its header.
std::optional<QPoint> redSpot(const QImage &screen, const QRect &area) {
    const QRect part = area.intersected(screen.rect());
    QRect red;
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x) {
            const QRgb pixel = screen.pixel(x, y);
            if (qRed(pixel) > 180 && qGreen(pixel) < 110 && qBlue(pixel) < 110) red |= QRect(x, y, 1, 1);
        }
    if (red.isEmpty()) return std::nullopt;
    return red.center();
}

class MediaProgram : public ChatProgram {
protected:
    // Petra's phone sends a message with `photos` (by colour) and `videos`
    // and the caption `caption`; answers what it sent.
    test::SimulatedDevice::Sent sendMedia(const QString &id, const QString &caption, int photos,
                                          const QList<QColor> &videos = {}) {
        test::SimulatedDevice::Chat chat;
        chat.messageId = id;
        chat.text = caption;
        for (int i = 0; i < photos; ++i)
            chat.photos.append({QStringLiteral("photo%1.jpg").arg(i), jpegOf(kPhotoColours[i])});
        for (int i = 0; i < videos.size(); ++i) {
            const QString path = m_files.filePath(QStringLiteral("clip%1.webm").arg(i));
            EXPECT_TRUE(test::writeVideoClip(path, videos[i], QSize(320, 240)));
            QFile clip(path);
            EXPECT_TRUE(clip.open(QIODevice::ReadOnly));
            chat.videos.append({QStringLiteral("clip%1.webm").arg(i), clip.readAll()});
        }
        return contact(0).sendChat(userPhone(), chat);
    }

    // Waits until the chat shows a carousel page of `colour`; answers where,
    // the screen kept under `name`.
    std::optional<QRect> waitForPage(const QColor &colour, const QString &name,
                                     std::chrono::milliseconds limit = kReadLimit) {
        std::optional<QRect> page;
        waitForScreen(
            [&] {
                const QString shot = saveScreenAs(name);
                const auto block = blockOf(QImage(shot), chatArea(), colour);
                if (block && isPageSized(*block)) page = block;
                return page.has_value();
            },
            limit);
        return page;
    }

    // Opens the chat titled `title` from the list until it shows a carousel
    // page of `colour`; answers where, the screen kept under `name`.
    std::optional<QRect> openChatAtPage(const QString &title, const QColor &colour, const QString &name) {
        for (int click = 0; click < kClicks; ++click) {
            const auto tile = lookFor(title, name + QStringLiteral("_list"), listArea());
            if (!tile) return std::nullopt;
            clickAt(tile->center());
            if (auto page = waitForPage(colour, name)) return page;
        }
        return std::nullopt;
    }

    QTemporaryDir m_files;
};

// The phone's message with two photos and a video shows its first photo in
// a square carousel with three dots, the first one lit.
TEST_F(MediaProgram, TwoPhotosAndAVideoFromThePhoneShowAsACarouselWithThreeDots) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn());
    const auto &petra = contacts()[0];
    sendMedia(QStringLiteral("trip-media"), QStringLiteral("Trip pictures"), 2, {QColor(230, 230, 30)});
    // The caption of a message with media is not shown: the first photo is.
    const auto page = openChatAtPage(petra.phone, kPhotoColours[0], QStringLiteral("program_media_carousel"));
    ASSERT_TRUE(page) << "no carousel page of the first photo";
    const QImage screen(screenshotPath(QStringLiteral("program_media_carousel")));
    EXPECT_EQ(dotsOn(screen, *page, kPhotoColours[0]), (QList<bool>{true, false, false}))
        << "not three dots with the first one lit";
}

// A click on the second photo of five opens the pager at "2 / 5"; a double
// click zooms it over the whole window; saving it puts its file into the
// pictures folder under a name no other file there has.
TEST_F(MediaProgram, AClickedPhotoOpensThePagerAtItsPlaceZoomsAndIsSavedUnderAFreeName) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn());
    const auto &petra = contacts()[0];
    sendMedia(QStringLiteral("five-photos"), QStringLiteral("Five views"), 5);
    const auto first = openChatAtPage(petra.phone, kPhotoColours[0], QStringLiteral("program_media_five"));
    ASSERT_TRUE(first) << "no carousel page of the first photo";

    // A sideways turn of the wheel (button 7) pages on to the second photo.
    const auto second = [&]() -> std::optional<QRect> {
        for (int turn = 0; turn < kClicks; ++turn) {
            runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(first->center().x()),
                                                QString::number(first->center().y()), QStringLiteral("click"),
                                                QStringLiteral("7")});
            if (auto page = waitForPage(kPhotoColours[1], QStringLiteral("program_media_five_second"), kClickEffectLimit))
                return page;
        }
        return std::nullopt;
    }();
    ASSERT_TRUE(second) << "the carousel did not page on to the second photo";
    clickAt(second->center());

    // The pager shows the second photo full size over black, counted "2 / 5".
    const QRect window = windowArea();
    const QRect counterArea(window.center().x() - 60, window.bottom() - kCounterBottom - 34, 120, 34);
    QString counter;
    EXPECT_TRUE(waitForScreen(
        [&] {
            const QImage screen(saveScreenAs(QStringLiteral("program_media_pager")));
            const auto photo = blockOf(screen, window, kPhotoColours[1]);
            if (!photo || photo->height() < window.height() / 2) return false;
            counter = textIn(screen, counterArea, QStringLiteral("program_media_pager_counter"));
            return counter.remove(QLatin1Char(' ')) == QLatin1String("2/5");
        },
        kReadLimit))
        << "the pager did not open at the second of five; its counter read " << counter.toStdString();

    // A double click zooms about the point: the photo then fills the window's width.
    const auto fillsWidth = [&](const QString &name) {
        const auto photo = blockOf(QImage(saveScreenAs(name)), window, kPhotoColours[1]);
        return photo && photo->width() >= window.width() - kSideSlack;
    };
    ASSERT_FALSE(fillsWidth(QStringLiteral("program_media_pager_fit"))) << "the photo fills the width before zooming";
    runTool(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(window.center().x()), QString::number(window.center().y()),
             QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
             QStringLiteral("80"), QStringLiteral("1")});
    EXPECT_TRUE(waitForScreen([&] { return fillsWidth(QStringLiteral("program_media_pager_zoomed")); }, kClickEffectLimit))
        << "a double click did not zoom";

    // A click on the photo offers to save it. Every name the saver could
    // pick in the coming minutes is taken already.
    const QString pictures = QDir(home()).filePath(QStringLiteral("Pictures"));
    ASSERT_TRUE(QDir().mkpath(pictures));
    const QDateTime now = QDateTime::currentDateTime();
    for (int second = -2; second <= kPlantedSeconds; ++second) {
        QFile planted(QDir(pictures).filePath(savedNameAt(now.addSecs(second)) + QStringLiteral(".jpg")));
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        planted.write("planted");
    }
    const auto before = filesIn(pictures);
    clickAt(window.center());
    const auto save = lookFor(QStringLiteral("Save to gallery"), QStringLiteral("program_media_save_sheet"), window);
    ASSERT_TRUE(save) << "no save sheet";
    clickAt(save->center());
    QMap<QString, QByteArray> after;
    ASSERT_TRUE(test::waitUntil([&] { return (after = filesIn(pictures)).size() > before.size(); }, kReadLimit))
        << "nothing was saved into " << pictures.toStdString();
    saveScreenAs(QStringLiteral("program_media_saved"));
    for (auto planted = before.begin(); planted != before.end(); ++planted)
        EXPECT_EQ(after.value(planted.key()), planted.value()) << planted.key().toStdString() << " was changed";
    ASSERT_EQ(after.size(), before.size() + 1);
    const QString saved = [&] {
        for (auto file = after.begin(); file != after.end(); ++file)
            if (!before.contains(file.key())) return file.key();
        return QString();
    }();
    static const QRegularExpression freeName(QStringLiteral(R"(^Velorin_\d{8}_\d{6}_2\.jpg$)"));
    EXPECT_TRUE(freeName.match(saved).hasMatch()) << saved.toStdString();
    EXPECT_EQ(after.value(saved), jpegOf(kPhotoColours[1])) << "the saved file is not the second photo";
}

// In a group, a PDF whose first download failed shows "Tap to download";
// a tap downloads it and the next one opens it in the PDF viewer.
TEST_F(MediaProgram, AGroupsPdfDownloadsOnATapAndOpensInTheViewerOnTheNext) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn());
    auto &petra = contact(0);
    const int created = int(petra.client().framesOfType(QStringLiteral("group-created")).size());
    ASSERT_TRUE(petra.outgoing().sendCreateGroup({userPhone()}, QStringLiteral("Trip")));
    ASSERT_TRUE(petra.client().waitFor(QStringLiteral("group-created"), created + 1));
    const auto room = petra.client().framesOfType(QStringLiteral("group-created")).back()["room"];
    const QString group = QString::fromStdString(room.value("id", std::string()));
    ASSERT_TRUE(group.startsWith(QLatin1String("group_")));
    ASSERT_TRUE(lookFor(QStringLiteral("Trip"), QStringLiteral("program_media_group_listed"), listArea()))
        << "the group did not reach the list";

    // The program's own fetch of the file fails, as a cut download does.
    const QString id = QStringLiteral("group-report");
    relay().answerRest(QStringLiteral("/api/uploads/") + id, test::RelayServer::RestAnswer::NotFound, 1);
    test::SimulatedDevice::Chat chat;
    chat.messageId = id;
    chat.text = QStringLiteral("The report");
    chat.file = test::SimulatedDevice::Attachment{QStringLiteral("Report.pdf"), pdfReading(QStringLiteral("Quarterly report"))};
    petra.sendChat(group, chat, {userPhone()});
    ASSERT_TRUE(openChat(QStringLiteral("Trip"), QStringLiteral("Tap to download"), QStringLiteral("program_media_group")))
        << "no card that offers the download";
    const auto tap = lookFor(QStringLiteral("Tap to download"), QStringLiteral("program_media_pdf_card"), chatArea());
    ASSERT_TRUE(tap);
    // The card's name and size stand above what it says of the download.
    const QRect card = tap->adjusted(-20, -70, 200, 10);
    EXPECT_TRUE(lookFor(QStringLiteral("Report.pdf"), QStringLiteral("program_media_pdf_card_name"), card));
    clickAt(tap->center());
    EXPECT_TRUE(waitForScreen(
        [&] {
            return !shows(QStringLiteral("Tap to download"), QStringLiteral("program_media_pdf_downloaded"), card) &&
                   !shows(QStringLiteral("Downloading..."), QStringLiteral("program_media_pdf_downloaded"), card);
        },
        kReadLimit))
        << "the tap did not download the file";

    const auto name = lookFor(QStringLiteral("Report.pdf"), QStringLiteral("program_media_pdf_card_local"), card);
    ASSERT_TRUE(name);
    clickAt(name->center());
    EXPECT_TRUE(lookFor(QStringLiteral("Quarterly report"), QStringLiteral("program_media_pdf_viewer"), windowArea(),
                        Ink::Dark))
        << "the PDF viewer does not show the file's page";
    EXPECT_TRUE(lookFor(QStringLiteral("Report.pdf"), QStringLiteral("program_media_pdf_viewer_title"),
                        QRect(windowArea().topLeft(), QSize(windowArea().width(), kTitleBarHeight))))
        << "the viewer's title bar does not name the file";
}

// The chat menu's "Media gallery" lists the photos under today's long date;
// two selected tiles are deleted from this device after the question.
TEST_F(MediaProgram, TheMediaGalleryShowsTodaysHeadingAndDeletesTwoSelectedFiles) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn());
    const auto &petra = contacts()[0];
    const QString id = QStringLiteral("gallery-photos");
    sendMedia(id, QStringLiteral("Three views"), 3);
    ASSERT_TRUE(openChatAtPage(petra.phone, kPhotoColours[0], QStringLiteral("program_media_gallery_carousel")));
    const QString cache = QDir(dataFolder()).filePath(QStringLiteral("media_cache"));
    const auto cached = [&](int index) { return QFile::exists(QDir(cache).filePath(id + QStringLiteral("__%1.jpg").arg(index))); };
    ASSERT_TRUE(test::waitUntil([&] { return cached(0) && cached(1) && cached(2); }, kReadLimit)) << "the photos were not cached";

    // The menu is the rightmost icon of the chat's header.
    const QRect header(chatArea().topLeft(), QSize(chatArea().width(), kTitleBarHeight));
    bool menuOpen = false;
    for (int click = 0; click < kClicks && !menuOpen; ++click) {
        const auto menu = rightmostIcon(saveScreenAs(QStringLiteral("program_media_menu_button")), header);
        ASSERT_TRUE(menu) << "no menu button in the chat's header";
        clickAt(*menu);
        menuOpen = waitForScreen([&] { return shows(QStringLiteral("Media gallery"), QStringLiteral("program_media_menu")); },
                                 kClickEffectLimit);
    }
    ASSERT_TRUE(menuOpen) << "the chat's menu did not open";
    ASSERT_TRUE(clickPhraseUntil(QStringLiteral("Media gallery"), QStringLiteral("program_media_menu"), [&] {
        return shows(QStringLiteral("Media gallery (3)"), QStringLiteral("program_media_gallery_open"));
    })) << "the media gallery did not open from the chat's menu";

    // Today's heading: the weekday, the month, the day and the year on one line.
    const QStringList date = todaysDateWords();
    // The weekday and the day carry a comma: the year is looked for.
    const auto heading = lookFor(date[3], QStringLiteral("program_media_gallery"), windowArea());
    ASSERT_TRUE(heading) << "no heading of today";
    QStringList line;
    const auto words = wordsOnScreen(screenshotPath(QStringLiteral("program_media_gallery")), windowArea());
    for (const auto &word : words)
        if (std::abs(word.box.center().y() - heading->center().y()) < heading->height())
            line.append(QString(word.text).remove(QLatin1Char(',')));
    for (const auto &part : date) EXPECT_TRUE(line.contains(part)) << part.toStdString() << " not in " << line.join(' ').toStdString();

    // A long press selects the first tile, a click the second.
    const QImage grid(screenshotPath(QStringLiteral("program_media_gallery")));
    const auto firstTile = blockOf(grid, windowArea(), kPhotoColours[0]);
    const auto secondTile = blockOf(grid, windowArea(), kPhotoColours[1]);
    ASSERT_TRUE(firstTile && secondTile) << "no tiles of the first two photos";
    runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(firstTile->center().x()),
                                        QString::number(firstTile->center().y()), QStringLiteral("mousedown"),
                                        QStringLiteral("1")});
    const bool selected = lookFor(QStringLiteral("Selected: 1"), QStringLiteral("program_media_gallery_selected"),
                                  windowArea()).has_value();
    runTool(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
    ASSERT_TRUE(selected) << "a long press selected nothing";
    clickAt(secondTile->center());
    ASSERT_TRUE(lookFor(QStringLiteral("Selected: 2"), QStringLiteral("program_media_gallery_two"), windowArea()));

    const auto remove = redSpot(QImage(screenshotPath(QStringLiteral("program_media_gallery_two"))),
                                QRect(windowArea().topLeft(), QSize(windowArea().width(), kTitleBarHeight)));
    ASSERT_TRUE(remove) << "no delete button in the header";
    clickAt(*remove);
    ASSERT_TRUE(lookFor(QStringLiteral("Delete 2 files?"), QStringLiteral("program_media_gallery_question"), windowArea()));
    const auto confirm = lookFor(QStringLiteral("Delete"), QStringLiteral("program_media_gallery_question"), windowArea());
    ASSERT_TRUE(confirm);
    EXPECT_TRUE(noticeAfter([&] { clickAt(confirm->center()); }, {QStringLiteral("Deleted 2 files")},
                            QStringLiteral("program_media_gallery_deleted_notice")))
        << "no notice of the deletion";
    EXPECT_TRUE(test::waitUntil([&] { return !cached(0) && !cached(1); }, kReadLimit)) << "the two files are still cached";
    EXPECT_TRUE(cached(2)) << "the third file went too";
    // The selection has ended, and the three tiles stay.
    EXPECT_TRUE(lookFor(QStringLiteral("Media gallery (3)"), QStringLiteral("program_media_gallery_deleted"), windowArea()))
        << "the selection did not end";
    // The server keeps the two photos sealed under the message's key: their
    // tiles no longer show them, the third one still does.
    const QImage after(screenshotPath(QStringLiteral("program_media_gallery_deleted")));
    EXPECT_FALSE(blockOf(after, windowArea(), kPhotoColours[0]));
    EXPECT_FALSE(blockOf(after, windowArea(), kPhotoColours[1]));
    EXPECT_TRUE(blockOf(after, windowArea(), kPhotoColours[2]));
}

} // namespace
} // namespace velorin::host
