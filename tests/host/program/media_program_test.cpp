#include "chat_program.h"
#include "screen_text.h"

#include "support/device/simulated_device.h"
#include "support/relay/relay_server.h"
#include "support/video_clip.h"
#include "support/wait_for.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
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
    std::optional<QRect> waitForPage(const QColor &colour, const QString &name) {
        std::optional<QRect> page;
        waitForScreen(
            [&] {
                const QString shot = saveScreenAs(name);
                const auto block = blockOf(QImage(shot), chatArea(), colour);
                if (block && isPageSized(*block)) page = block;
                return page.has_value();
            },
            kReadLimit);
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

} // namespace
} // namespace velorin::host
