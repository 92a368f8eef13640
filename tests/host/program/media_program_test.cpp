#include "chat_program.h"
#include "screen_text.h"

#include "infra/websocket/websocket_outgoing_api.h"
#include "support/device/simulated_device.h"
#include "support/relay/relay_server.h"
#include "support/sharpness.h"
#include "support/size_text.h"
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
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <tuple>
#include <utility>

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
// A voice bubble: its play button, the gap after it, and its width.
constexpr int kVoiceButton = 42;
constexpr int kVoiceGap = 12;
constexpr int kVoiceWidth = 240;
// The video viewer's controls at the window's foot, and the corner at the
// top right that holds its save and close buttons.
constexpr int kVideoControlsHeight = 56;
constexpr QSize kViewerCorner(120, 64);

// The input row at the foot of the chat: its buttons stand 4 pixels apart
// and 4 from its edges, the gallery's first, the attachment's second and the
// microphone last.
constexpr int kInputRowHeight = 60;
constexpr int kInputButtonPitch = 44;

// The photos the phone sends, each one flat colour so that the screen tells
// which one shows.
// None is near the red of the chat's banners or the blue of its buttons.
const QList<QColor> kPhotoColours = {QColor(220, 60, 200), QColor(40, 170, 60), QColor(60, 110, 230),
                                     QColor(230, 140, 20), QColor(30, 170, 170)};

// The colour of the video clips' frames.
const QColor kClipColour(230, 230, 30);

// A photo twice as wide as high, flat `colour` in its middle half and fine
// detail in its outer quarters: random black and white squares of 3 pixels.
// The chat's square page shows its middle, where the colour tells the page;
// the pager shows it whole.
QByteArray detailJpegAround(const QColor &colour) {
    QImage image(2400, 1200, QImage::Format_RGB32);
    image.fill(colour);
    QRandomGenerator random(61);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) {
            if (x >= image.width() / 4 && x < image.width() * 3 / 4) continue;
            const QRgb square = random.bounded(2) ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
            for (int dy = 0; dy < 3; ++dy)
                for (int dx = 0; dx < 3; ++dx) image.setPixel(x + dx, y + dy, square);
        }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return bytes;
}

QByteArray pngOf(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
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

// The red of delete buttons and of what the editor draws.
bool isStrongRed(QRgb pixel) {
    return qRed(pixel) > 180 && qGreen(pixel) < 110 && qBlue(pixel) < 110;
}

// The blue of the document gallery's pin button over black.
bool isPinBlue(QRgb pixel) {
    return qBlue(pixel) > 120 && qRed(pixel) < 80 && qBlue(pixel) > qGreen(pixel) + 30;
}

// The middle of what `area` of the screen draws in the colour `matches`
// tells: a button of that colour in a header.
std::optional<QPoint> spotOf(const QImage &screen, const QRect &area, bool (*matches)(QRgb)) {
    const QRect part = area.intersected(screen.rect());
    QRect spot;
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x)
            if (matches(screen.pixel(x, y))) spot |= QRect(x, y, 1, 1);
    if (spot.isEmpty()) return std::nullopt;
    return spot.center();
}

// The rows of `area` in `image` that hold strong red.
int redRows(const QImage &image, const QRect &area) {
    const QRect part = area.intersected(image.rect());
    int rows = 0;
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x)
            if (isStrongRed(image.pixel(x, y))) {
                ++rows;
                break;
            }
    return rows;
}

bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class MediaProgram : public ChatProgram {
protected:
    // Petra's phone sends a message with `photos` (by colour) and `videos`
    // (by colour, each of `videoFrames` frames at 10 a second) and the
    // caption `caption`; answers what it sent.
    test::SimulatedDevice::Sent sendMedia(const QString &id, const QString &caption, int photos,
                                          const QList<QColor> &videos = {}, int videoFrames = 5) {
        test::SimulatedDevice::Chat chat;
        chat.messageId = id;
        chat.text = caption;
        for (int i = 0; i < photos; ++i)
            chat.photos.append({QStringLiteral("photo%1.jpg").arg(i), jpegOf(kPhotoColours[i])});
        for (int i = 0; i < videos.size(); ++i) {
            const QString path = m_files.filePath(QStringLiteral("clip%1.webm").arg(i));
            EXPECT_TRUE(test::writeVideoClip(path, videos[i], QSize(320, 240), videoFrames));
            chat.videos.append({QStringLiteral("clip%1.webm").arg(i), readFile(path)});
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

    QRect windowHeader() const { return QRect(windowArea().topLeft(), QSize(windowArea().width(), kTitleBarHeight)); }

    // Opens the chat's menu (the rightmost icon of its header) and picks
    // `entry` in it, until `shown` stands on the screen.
    void openFromChatMenu(const QString &entry, const QString &shown, const QString &name) {
        const QRect header(chatArea().topLeft(), QSize(chatArea().width(), kTitleBarHeight));
        bool menuOpen = false;
        for (int click = 0; click < kClicks && !menuOpen; ++click) {
            const auto menu = rightmostIcon(saveScreenAs(name + QStringLiteral("_button")), header);
            ASSERT_TRUE(menu) << "no menu button in the chat's header";
            clickAt(*menu);
            menuOpen = waitForScreen([&] { return shows(entry, name + QStringLiteral("_menu")); }, kClickEffectLimit);
        }
        ASSERT_TRUE(menuOpen) << "the chat's menu did not open";
        ASSERT_TRUE(clickPhraseUntil(entry, name + QStringLiteral("_menu"), [&] { return shows(shown, name); }))
            << entry.toStdString() << " did not open from the chat's menu";
    }

    // Holds the left button down on `at` until "Selected: 1" shows: a long
    // press, however long reading the screen takes.
    bool selectByLongPress(const QPoint &at, const QString &name) {
        runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                            QStringLiteral("mousedown"), QStringLiteral("1")});
        const bool selected = lookFor(QStringLiteral("Selected: 1"), name, windowArea()).has_value();
        runTool(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
        return selected;
    }

    // The input row's buttons.
    QRect inputButton(int index) const {
        const QRect chat = chatArea();
        return QRect(chat.left() + index * kInputButtonPitch, chat.bottom() - kInputRowHeight, kInputButtonPitch,
                     kInputRowHeight);
    }
    QRect galleryButton() const { return inputButton(0); }
    QRect attachButton() const { return inputButton(1); }
    QRect lastInputButton() const {
        const QRect chat = chatArea();
        return QRect(chat.right() - kInputButtonPitch, chat.bottom() - kInputRowHeight, kInputButtonPitch,
                     kInputRowHeight);
    }

    // Clicks the icon in `button` until a file dialog takes the keyboard,
    // and chooses `path` in it.
    bool pickWith(const QRect &button, const QString &path, const QString &name) {
        return clickUntil([&](const QString &shot) { return rightmostIcon(shot, button); },
                          name + QStringLiteral("_button"), [&] { return !isActive(window()); }) &&
               chooseInFileDialog(path, name);
    }

    // Drags the mouse with its left button held across the middle of `area`,
    // from a tenth of its width in to a tenth before its end.
    static void dragAcross(const QRect &area) {
        const int y = area.center().y();
        const int from = area.left() + area.width() / 10;
        const int to = area.right() - area.width() / 10;
        constexpr int kSteps = 12;
        runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(from), QString::number(y),
                                            QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int step = 1; step <= kSteps; ++step)
            runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"),
                                                QString::number(from + (to - from) * step / kSteps), QString::number(y)});
        runTool(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
    }

    // Petra's phone's messages from the user that carry media, in the order
    // they arrived.
    std::vector<test::SimulatedDevice::Received> mediaFromUser() {
        const auto opened = receivedFromUser(0);
        std::vector<test::SimulatedDevice::Received> media;
        QStringList seen;
        for (const auto &frame : framesFromUser(0, QStringLiteral("message"))) {
            const QString id = QString::fromStdString(frame.value("messageId", std::string()));
            if (seen.contains(id)) continue;
            seen.append(id);
            for (const auto &message : opened)
                if (message.messageId == id && (message.imageUrl || message.videoUrl || message.audioUrl || message.fileUrl))
                    media.push_back(message);
        }
        return media;
    }

    QTemporaryDir m_files;
};

// The phone's message with two photos and a video shows its first photo in
// a square carousel with three dots, the first one lit.
TEST_F(MediaProgram, TwoPhotosAndAVideoFromThePhoneShowAsACarouselWithThreeDots) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn());
    const auto &petra = contacts()[0];
    sendMedia(QStringLiteral("trip-media"), QStringLiteral("Trip pictures"), 2, {kClipColour});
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

// The pager shows a photo from the phone as sharp as its file: the drawn
// detail keeps the Laplacian spread of the file scaled to the drawn size.
TEST_F(MediaProgram, ThePagerDrawsAPhotoAsSharpAsItsFile) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn());
    const QColor colour = kPhotoColours[2];
    const QByteArray jpeg = detailJpegAround(colour);
    test::SimulatedDevice::Chat chat;
    chat.messageId = QStringLiteral("fine-detail");
    chat.text = QStringLiteral("Fine print");
    chat.photos.append({QStringLiteral("detail.jpg"), jpeg});
    contact(0).sendChat(userPhone(), chat);
    const auto page = openChatAtPage(contacts()[0].phone, colour, QStringLiteral("program_media_detail"));
    ASSERT_TRUE(page) << "no carousel page of the photo";
    clickAt(page->center());

    // The photo's middle half, over the middle of the window's width.
    const QRect window = windowArea();
    std::optional<QRect> middle;
    QImage screen;
    ASSERT_TRUE(waitForScreen(
        [&] {
            screen = QImage(saveScreenAs(QStringLiteral("program_media_detail_pager")));
            middle = blockOf(screen, window, colour);
            return middle && std::abs(middle->width() - window.width() / 2) <= kSideSlack &&
                   middle->height() >= window.height() / 2;
        },
        kReadLimit))
        << "the pager did not show the photo";
    const QRect photo(middle->left() - middle->width() / 2, middle->top(), middle->width() * 2, middle->height());
    const QRect leftQuarter = QRect(photo.left(), photo.top(), middle->left() - photo.left(), photo.height())
                                  .adjusted(kSideSlack, kSideSlack, -kSideSlack, -kSideSlack);
    const QImage file = QImage::fromData(jpeg).scaled(photo.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double drawn = test::laplacianSpread(screen.copy(leftQuarter));
    const double expected = test::laplacianSpread(file.copy(leftQuarter.translated(-photo.topLeft())));
    EXPECT_GE(drawn, 0.85 * expected) << "Laplacian spread drawn " << drawn << ", file " << expected << ", photo drawn "
                                      << photo.width() << " x " << photo.height();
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
    // Nothing has played or shown media yet: the media module and Qt PDF
    // are loaded only when the viewer opens.
    EXPECT_FALSE(hasLoaded(program(), QStringLiteral("libapp_media.so")));
    EXPECT_FALSE(hasLoaded(program(), QStringLiteral("libQt6Pdf.so.6")));
    clickAt(name->center());
    EXPECT_TRUE(lookFor(QStringLiteral("Quarterly report"), QStringLiteral("program_media_pdf_viewer"), windowArea(),
                        Ink::Dark))
        << "the PDF viewer does not show the file's page";
    EXPECT_TRUE(hasLoaded(program(), QStringLiteral("libapp_media.so")));
    EXPECT_TRUE(hasLoaded(program(), QStringLiteral("libQt6Pdf.so.6")));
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

    ASSERT_NO_FATAL_FAILURE(openFromChatMenu(QStringLiteral("Media gallery"), QStringLiteral("Media gallery (3)"),
                                             QStringLiteral("program_media_gallery_open")));

    // Today's heading: the weekday, the month, the day and the year on one line.
    const QStringList date = todaysDateWords();
    // The weekday and the day carry a comma: the year is looked for.
    const auto heading = lookFor(date[3], QStringLiteral("program_media_gallery"), windowArea());
    ASSERT_TRUE(heading) << "no heading of today";
    QStringList line;
    const auto words = wordsOnScreen(screenshotPath(QStringLiteral("program_media_gallery")), windowArea());
    // The reader may join the day to the year across the comma ("17,2026"),
    // drop the comma with the space ("172026") or see the comma as a stop.
    static const QRegularExpression separators(QStringLiteral("[,.\\s]+"));
    const QString dayAndYear = date[2] + date[3];
    for (const auto &word : words) {
        if (std::abs(word.box.center().y() - heading->center().y()) >= heading->height()) continue;
        for (const auto &part : word.text.split(separators, Qt::SkipEmptyParts))
            line.append(part == dayAndYear ? QStringList{date[2], date[3]} : QStringList{part});
    }
    for (const auto &part : date) EXPECT_TRUE(line.contains(part)) << part.toStdString() << " not in " << line.join(' ').toStdString();

    // A long press selects the first tile, a click the second.
    const QImage grid(screenshotPath(QStringLiteral("program_media_gallery")));
    const auto firstTile = blockOf(grid, windowArea(), kPhotoColours[0]);
    const auto secondTile = blockOf(grid, windowArea(), kPhotoColours[1]);
    ASSERT_TRUE(firstTile && secondTile) << "no tiles of the first two photos";
    ASSERT_TRUE(selectByLongPress(firstTile->center(), QStringLiteral("program_media_gallery_selected")))
        << "a long press selected nothing";
    clickAt(secondTile->center());
    ASSERT_TRUE(lookFor(QStringLiteral("Selected: 2"), QStringLiteral("program_media_gallery_two"), windowArea()));

    const auto remove = spotOf(QImage(screenshotPath(QStringLiteral("program_media_gallery_two"))), windowHeader(),
                               isStrongRed);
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

// The chat menu's "Documents" lists the chat's files newest first; the
// older one, pinned on this device, moves to the top.
TEST_F(MediaProgram, TheDocumentGalleryListsTheNewestFirstAndMovesAPinnedFileToTheTop) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn());
    const auto &petra = contacts()[0];
    // An empty zip archive: its end record alone.
    const QByteArray emptyZip = QByteArray::fromHex("504b0506") + QByteArray(18, '\0');
    for (const auto &[id, name, bytes] :
         {std::tuple{QStringLiteral("doc-report"), QStringLiteral("Report.pdf"), pdfReading(QStringLiteral("Report"))},
          std::tuple{QStringLiteral("doc-notes"), QStringLiteral("notes.zip"), emptyZip}}) {
        test::SimulatedDevice::Chat chat;
        chat.messageId = id;
        chat.text = name;
        chat.file = test::SimulatedDevice::Attachment{name, bytes};
        contact(0).sendChat(userPhone(), chat);
    }
    ASSERT_TRUE(openChat(petra.phone, QStringLiteral("notes.zip"), QStringLiteral("program_media_documents_chat")));
    ASSERT_NO_FATAL_FAILURE(openFromChatMenu(QStringLiteral("Documents"), QStringLiteral("Documents (2)"),
                                             QStringLiteral("program_media_documents")));

    // Where the two names stand on the screen kept as `name`.
    const auto names = [&](const QString &name) -> std::optional<std::pair<QRect, QRect>> {
        const auto words = wordsOnScreen(saveScreenAs(name), windowArea());
        const auto report = findPhrase(words, QStringLiteral("Report.pdf"));
        const auto notes = findPhrase(words, QStringLiteral("notes.zip"));
        if (!report || !notes) return std::nullopt;
        return std::pair{*report, *notes};
    };
    std::optional<std::pair<QRect, QRect>> before;
    ASSERT_TRUE(waitForScreen([&] { return (before = names(QStringLiteral("program_media_documents_list"))).has_value(); },
                              kReadLimit))
        << "the gallery does not list both files";
    EXPECT_LT(before->second.top(), before->first.top()) << "the newer file is not first";

    ASSERT_TRUE(selectByLongPress(before->first.center(), QStringLiteral("program_media_documents_selected")))
        << "a long press selected nothing";
    // The pin stands just left of the red bin. The moving background's blue
    // lines can cross the header too, so only that spot is searched.
    const QImage selected(screenshotPath(QStringLiteral("program_media_documents_selected")));
    const auto bin = spotOf(selected, windowHeader(), isStrongRed);
    ASSERT_TRUE(bin) << "no delete button in the header";
    const QRect beforeBin(QPoint(bin->x() - kTitleBarHeight, windowHeader().top()),
                          QPoint(bin->x() - kTitleBarHeight / 4, windowHeader().bottom()));
    const auto pin = spotOf(selected, beforeBin, isPinBlue);
    ASSERT_TRUE(pin) << "no pin button in the header";
    clickAt(*pin);
    std::optional<std::pair<QRect, QRect>> after;
    EXPECT_TRUE(waitForScreen(
        [&] {
            return shows(QStringLiteral("Documents (2)"), QStringLiteral("program_media_documents_pinned")) &&
                   (after = names(QStringLiteral("program_media_documents_pinned"))) &&
                   after->first.top() < after->second.top();
        },
        kReadLimit))
        << "the pinned file did not move to the top";
}

// A JPEG, a WebM and a PDF picked in the file dialogs go out one after
// another: the JPEG through the editor, where a red line is drawn across
// it. The chat shows their three bubbles in that order, and the phone opens
// each with its message's key.
TEST_F(MediaProgram, AJpegAWebmAndAPdfPickedInTheFileDialogsReachThePhoneInOrder) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn());
    const auto &petra = contacts()[0];
    send(contact(0), userPhone(), QStringLiteral("Send me the files"));
    ASSERT_TRUE(openChat(petra.phone, QStringLiteral("Send me the files"), QStringLiteral("program_media_pick_chat")));
    const QString jpeg = m_files.filePath(QStringLiteral("sunset.jpg"));
    const QString webm = m_files.filePath(QStringLiteral("clip.webm"));
    const QString pdf = m_files.filePath(QStringLiteral("Report.pdf"));
    ASSERT_TRUE(writeFile(jpeg, jpegOf(kPhotoColours[3])));
    ASSERT_TRUE(test::writeVideoClip(webm, kClipColour, QSize(320, 240)));
    ASSERT_TRUE(writeFile(pdf, pdfReading(QStringLiteral("Quarterly report"))));

    // The editor's canvas: a red line across the picture, then Done.
    ASSERT_TRUE(pickWith(galleryButton(), jpeg, QStringLiteral("program_media_pick_jpeg")));
    ASSERT_TRUE(clickPhraseUntil(QStringLiteral("Edit"), QStringLiteral("program_media_editor_preview"), [&] {
        return shows(QStringLiteral("Edit photo"), QStringLiteral("program_media_editor_edit"));
    })) << "the editor did not open its edit mode";
    const auto picture = blockOf(QImage(screenshotPath(QStringLiteral("program_media_editor_edit"))), windowArea(),
                                 kPhotoColours[3]);
    ASSERT_TRUE(picture) << "the editor shows no picture";
    dragAcross(*picture);
    ASSERT_TRUE(waitForScreen(
        [&] { return redRows(QImage(saveScreenAs(QStringLiteral("program_media_editor_drawn"))), *picture) > 0; },
        kClickEffectLimit))
        << "no red line on the canvas";
    ASSERT_TRUE(clickPhraseUntil(QStringLiteral("DONE"), QStringLiteral("program_media_editor_drawn"), [&] {
        return !shows(QStringLiteral("Edit photo"), QStringLiteral("program_media_editor_gone"));
    })) << "the editor did not finish";

    ASSERT_TRUE(pickWith(galleryButton(), webm, QStringLiteral("program_media_pick_webm")));
    ASSERT_TRUE(pickWith(attachButton(), pdf, QStringLiteral("program_media_pick_pdf")));

    // The chat's bubbles stand in the order of the picks: the picture with
    // its line, the video's first frame and the PDF's card.
    std::optional<QRect> photo, video, card;
    EXPECT_TRUE(waitForScreen(
        [&] {
            const QString shot = saveScreenAs(QStringLiteral("program_media_picked"));
            const QImage screen(shot);
            photo = blockOf(screen, chatArea(), kPhotoColours[3]);
            video = blockOf(screen, chatArea(), kClipColour);
            card = findPhrase(wordsOnScreen(shot, chatArea()), QStringLiteral("Report.pdf"));
            return photo && video && card;
        },
        kReadLimit))
        << "the chat does not show the three bubbles";
    if (photo && video && card) {
        EXPECT_LT(photo->top(), video->top());
        EXPECT_LT(video->bottom(), card->top());
        EXPECT_GT(redRows(QImage(screenshotPath(QStringLiteral("program_media_picked"))), *photo), 0)
            << "the picture's bubble shows no red line";
    }

    // The phone receives them in that order and opens each with its key.
    std::vector<test::SimulatedDevice::Received> media;
    ASSERT_TRUE(test::waitUntil([&] { return (media = mediaFromUser()).size() >= 3; }, kReadLimit))
        << "the phone received " << media.size() << " of the three";
    ASSERT_EQ(media.size(), 3u);
    ASSERT_TRUE(media[0].imageUrl && media[1].videoUrl && media[2].fileUrl) << "not a picture, a video and a file";
    const QImage received = QImage::fromData(contact(0).openMedia(*media[0].imageUrl, media[0].contentKey));
    ASSERT_FALSE(received.isNull()) << "the phone could not open the picture";
    received.save(screenshotPath(QStringLiteral("program_media_phone_picture")));
    const auto sunset = blockOf(received, received.rect(), kPhotoColours[3]);
    ASSERT_TRUE(sunset) << "not the picked picture";
    EXPECT_GT(redRows(received, *sunset), 0) << "the picture came without its red line";
    EXPECT_EQ(contact(0).openMedia(*media[1].videoUrl, media[1].contentKey), readFile(webm)) << "not the picked video";
    EXPECT_EQ(media[2].fileName, QStringLiteral("Report.pdf"));
    EXPECT_EQ(contact(0).openMedia(*media[2].fileUrl, media[2].contentKey), readFile(pdf)) << "not the picked PDF";
}

// A photo of one-pixel stripes, larger than the editor's canvas, sent from
// the editor's preview untouched: the user's own copy keeps the photo's size
// and its stripes, and the phone gets it at that size.
TEST_F(MediaProgram, APhotoSentFromTheEditorKeepsItsSizeAndItsOnePixelStripes) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn());
    const auto &petra = contacts()[0];
    send(contact(0), userPhone(), QStringLiteral("Send me the plan"));
    ASSERT_TRUE(openChat(petra.phone, QStringLiteral("Send me the plan"), QStringLiteral("program_media_stripes_chat")));
    const QSize size(2000, 1250);
    const QString plan = m_files.filePath(QStringLiteral("plan.png"));
    ASSERT_TRUE(writeFile(plan, pngOf(test::onePixelStripes(size))));

    ASSERT_TRUE(pickWith(galleryButton(), plan, QStringLiteral("program_media_stripes_pick")));
    ASSERT_TRUE(clickPhraseUntil(QStringLiteral("Send"), QStringLiteral("program_media_stripes_preview"), [&] {
        return !shows(QStringLiteral("Preview"), QStringLiteral("program_media_stripes_sent"));
    })) << "the editor did not send";

    std::vector<test::SimulatedDevice::Received> media;
    ASSERT_TRUE(test::waitUntil([&] { return !(media = mediaFromUser()).empty(); }, kReadLimit))
        << "the phone received no photo";
    ASSERT_TRUE(media[0].imageUrl) << "not a photo";
    const QImage received = QImage::fromData(contact(0).openMedia(*media[0].imageUrl, media[0].contentKey));
    EXPECT_EQ(test::sizeText(received.size()), test::sizeText(size)) << "the phone's photo";

    const QString own = QDir(dataFolder()).filePath(QStringLiteral("media_cache/%1__0.jpg").arg(media[0].messageId));
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(own); }, kReadLimit)) << "no own copy in the cache";
    const QImage cached(own);
    cached.save(screenshotPath(QStringLiteral("program_media_stripes_cached")));
    ASSERT_EQ(test::sizeText(cached.size()), test::sizeText(size)) << "the own copy";
    EXPECT_GE(test::stripedShare(cached), 0.99) << "the own copy's stripes are smeared";
}

// A video opened from the carousel plays in the viewer: its frames fill the
// window over black, and the time under them moves on.
TEST_F(MediaProgram, AVideoOpenedFromTheCarouselPlaysInTheViewerWithAMovingTime) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn());
    const auto &petra = contacts()[0];
    // Twenty seconds: long enough to be read twice while it plays.
    sendMedia(QStringLiteral("one-video"), QStringLiteral("A clip"), 0, {kClipColour}, 200);
    const auto page = openChatAtPage(petra.phone, kClipColour, QStringLiteral("program_media_video_chat"));
    ASSERT_TRUE(page) << "no carousel page of the video's first frame";
    clickAt(page->center());

    const QRect window = windowArea();
    const QRect controls(window.left(), window.bottom() - kVideoControlsHeight, window.width(), kVideoControlsHeight);
    static const QRegularExpression clock(QStringLiteral(R"(^(\d\d):(\d\d)$)"));
    // The position the controls read, in seconds.
    const auto position = [&](const QString &name) -> std::optional<int> {
        for (const auto &word : wordsOnScreen(saveScreenAs(name), controls))
            if (const auto match = clock.match(word.text); match.hasMatch())
                return match.captured(1).toInt() * 60 + match.captured(2).toInt();
        return std::nullopt;
    };
    std::optional<int> first;
    ASSERT_TRUE(waitForScreen(
        [&] {
            const auto frame = blockOf(QImage(saveScreenAs(QStringLiteral("program_media_video_viewer"))), window,
                                       kClipColour);
            return frame && frame->height() >= window.height() / 2 &&
                   (first = position(QStringLiteral("program_media_video_viewer_time"))).has_value();
        },
        kReadLimit))
        << "the viewer shows no frame of the video with its time";
    std::optional<int> later;
    EXPECT_TRUE(waitForScreen(
        [&] { return (later = position(QStringLiteral("program_media_video_viewer_later"))) && *later > *first; },
        kReadLimit))
        << "the time stayed at " << *first << " s";

    // The close button stands at the top right beside the video, and closes
    // the viewer: the chat's page shows again.
    const QRect corner(window.right() - kViewerCorner.width(), window.top(), kViewerCorner.width(),
                       kViewerCorner.height());
    const auto close = rightmostIcon(screenshotPath(QStringLiteral("program_media_video_viewer_later")), corner);
    ASSERT_TRUE(close) << "no close button beside the video";
    clickAt(*close);
    EXPECT_TRUE(waitForPage(kClipColour, QStringLiteral("program_media_video_closed"), kClickEffectLimit))
        << "the viewer did not close";
}

// A voice message recorded from the test source shows as a voice bubble and
// reaches the phone as an MP4 file; pressed, it plays with a moving time.
TEST_F(MediaProgram, AVoiceMessageRecordedFromTheTestSourceReachesThePhoneAndPlaysWithAMovingTime) {
    if (checkedInVirtualDisplay()) return;
    setVariable(QStringLiteral("VELORIN_TEST_MEDIA"), QStringLiteral("1"));
    ASSERT_NO_FATAL_FAILURE(signIn());
    const auto &petra = contacts()[0];
    send(contact(0), userPhone(), QStringLiteral("Say something"));
    ASSERT_TRUE(openChat(petra.phone, QStringLiteral("Say something"), QStringLiteral("program_media_voice_chat")));

    // The microphone ends the input row.
    const QRect chat = chatArea();
    const QRect lastButton = lastInputButton();
    const QRect row(chat.left(), chat.bottom() - kInputRowHeight, chat.width(), kInputRowHeight);
    const auto mic = rightmostIcon(saveScreenAs(QStringLiteral("program_media_mic")), lastButton);
    ASSERT_TRUE(mic) << "no microphone in the input row";
    clickAt(*mic);
    // The row counts the seconds recorded: three of them make the message.
    static const QRegularExpression elapsed(QStringLiteral(R"(^00:(\d\d)$)"));
    ASSERT_TRUE(waitForScreen(
        [&] {
            for (const auto &word : wordsOnScreen(saveScreenAs(QStringLiteral("program_media_recording")), row))
                if (const auto match = elapsed.match(word.text); match.hasMatch() && match.captured(1).toInt() >= 3)
                    return true;
            return false;
        },
        kReadLimit))
        << "the recording row did not count three seconds";
    // The recording row's send button stands where the microphone stood.
    clickAt(*mic);

    std::optional<test::SimulatedDevice::Received> voice;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (const auto &message : receivedFromUser(0))
                if (message.audioUrl && !message.audioUrl->isEmpty()) voice = message;
            return voice.has_value();
        },
        kReadLimit))
        << "the phone received no voice message";
    EXPECT_EQ(contact(0).openMedia(*voice->audioUrl, voice->contentKey).mid(4, 4), QByteArray("ftyp"))
        << "the voice message is no MP4 file";
    // The bubble's play button stands above and left of its position, the
    // left of its two times; once pressed, that time moves on from 00:00.
    std::optional<QRect> start;
    ASSERT_TRUE(waitForScreen(
        [&] {
            for (const auto &word : wordsOnScreen(saveScreenAs(QStringLiteral("program_media_voice_bubble")), chat))
                if (word.text == QLatin1String("00:00") && (!start || word.box.left() < start->left())) start = word.box;
            return start.has_value();
        },
        kReadLimit))
        << "no voice bubble";
    clickAt(QPoint(start->left() - kVoiceGap - kVoiceButton / 2, start->top() - kVoiceButton / 2));
    const QRect times(start->left(), start->top() - 4, kVoiceWidth, start->height() + 8);
    static const QRegularExpression playing(QStringLiteral(R"(^00:0[1-9]$)"));
    EXPECT_TRUE(waitForScreen(
        [&] {
            for (const auto &word : wordsOnScreen(saveScreenAs(QStringLiteral("program_media_voice_playing")), times))
                if (playing.match(word.text).hasMatch()) return true;
            return false;
        },
        kReadLimit))
        << "the voice message did not play";
}

} // namespace
} // namespace velorin::host
