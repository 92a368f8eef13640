/*
 * Exercises the square, paged media view of a chat message: how comma-separated URL lists become
 * pages, which cache key each page looks under, and what a page shows for local, fetched, refused
 * or undecodable media. The plain tests call static functions or lay out a bubble, while the
 * fixture tests build a live widget over a fake cache. There a test fills the cache, creates the
 * view, waits for a page to reach a state, then reads back the picture, the requested downloads
 * and the recorded open calls. Some tests fill the cache only after the view exists, to see a page
 * change while shown.
 */
#include "core/config/server_endpoint.h"
#include "data/services/url_image_loader.h"
#include "support/fakes/fake_media_cache.h"
#include "ui/chat/bubble/message_bubble.h"
#include "support/overlay_fixture.h"
#include "support/picture_files.h"
#include "support/resident_memory.h"
#include "support/screenshot.h"
#include "support/ui_language.h"
#include "support/wait_for.h"
#include "ui/chat/media/carousel_picture_page.h"
#include "ui/chat/media/decoded_photo_cache.h"
#include "ui/chat/media/media_loading_placeholder.h"
#include "ui/chat/media/message_media_carousel.h"
#include "ui/chat/media/video_thumbnail.h"

#include <QImage>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace velorin {
namespace {

const QString kEva = QStringLiteral("420777123456");
const QString kGroup = QStringLiteral("group_family");

// The host comes from the same endpoint that services() hands to the image loader, so these
// addresses count as the configured server's own; a host written out here would drift from it. The
// path must begin with a slash, as none is put in between.
QString onServer(const QString &path) {
    return QStringLiteral("https://") + ServerEndpoint::production().host() + path;
}

// An absent list means no media of that kind, and one string may hold several URLs parted by
// commas. The sender is the same in group messages too: a test becomes a group test through
// services(true).
Message mediaMessage(const QString &id, const QString &room, std::optional<QString> photos,
                     std::optional<QString> videos = std::nullopt, std::optional<QString> gifs = std::nullopt) {
    Message message;
    message.id = id;
    message.roomId = room;
    message.sender = kEva;
    message.text = QStringLiteral("📷 Fotka");
    message.imageUrl = std::move(photos);
    message.videoUrl = std::move(videos);
    message.gifUrl = std::move(gifs);
    return message;
}

// Numbers from zero with no trailing comma: 3 gives p0, p1 and p2, so the number in the file name
// is also the photo's page.
QString photoUrls(int count) {
    QStringList urls;
    for (int i = 0; i < count; ++i) urls << onServer(QStringLiteral("/media/p%1.jpg").arg(i));
    return urls.join(QLatin1Char(','));
}

// A single-frame GIF of one red pixel, written out byte by byte (Qt reads
// GIFs but writes none).
QByteArray onePixelGif() {
    // Unsigned, because values above 127 in a braced list would be a narrowing error where plain
    // char is signed.
    static const unsigned char bytes[] = {'G',  'I',  'F',  '8',  '9',  'a',  1,    0,    1,    0,    0x80, 0,    0,
                                          0xFF, 0,    0,    0,    0,    0,    '!',  0xF9, 4,    0,    0,    0,    0,
                                          0,    ',',  0,    0,    0,    0,    1,    0,    1,    0,    0,    2,    2,
                                          'D',  1,    0,    ';'};
    // The length is passed because the data contains zero bytes; without it the array would end at
    // the first of them.
    return QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

// Gives each test a fresh cache and a fresh record of opened media, since gtest builds a new
// fixture object per test. The views live under the inherited root widget.
class MessageMediaCarouselTest : public test::OverlayFixture {
protected:
    // The loader and the pages get the same cache, so one place tells a test what was stored and
    // what was asked for. The two open callbacks only write a line into m_opened instead of
    // opening a viewer. They capture the fixture, so the services must not call them after the
    // test has ended.
    std::shared_ptr<MessageMediaServices> services(bool isGroup) {
        auto services = std::make_shared<MessageMediaServices>();
        services->mediaCache = m_cache;
        services->images = std::make_shared<UrlImageLoader>(m_cache, ServerEndpoint::production());
        services->photos = std::make_shared<DecodedPhotoCache>();
        services->isGroup = isGroup;
        services->openPhoto = [this](const Message &message, int index) {
            m_opened << QStringLiteral("photo %1 %2").arg(message.id).arg(index);
        };
        services->openVideo = [this](QString url, QString key, std::optional<QString> local) {
            // A missing local path is written as "none", which keeps it apart from an empty one.
            // All three values go in with one arg() call, so a percent sequence inside the URL is
            // not mistaken for the next place to fill.
            m_opened << QStringLiteral("video %1 %2 %3").arg(url, key, local.value_or(QStringLiteral("none")));
        };
        return services;
    }

    MessageMediaCarousel *carousel(const Message &message, std::shared_ptr<MessageMediaServices> services,
                                   bool bare = false) {
        // The root widget is the parent and deletes the view, so tests hold a plain pointer and
        // never free it.
        auto *view = new MessageMediaCarousel(message, bare, std::move(services), &root);
        view->setGeometry(20, 20, MessageMediaCarousel::kSide, MessageMediaCarousel::kSide);
        view->show();
        return view;
    }

    // Gives null when the page is another kind of widget, such as a video's placeholder. Fetch the
    // page again after turning, since only the page in view stays built.
    CarouselPicturePage *pictureAt(MessageMediaCarousel *view, int page) {
        return qobject_cast<CarouselPicturePage *>(view->pageWidget(page));
    }

    QString writeImage(const QString &name, QSize size, QColor color) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        // The suffix of the name picks the file format, as save() is given none: "big.jpg" becomes
        // a JPEG, "thin.png" a PNG.
        const QString path = tempPath(name);
        // An EXPECT and not an ASSERT, since ASSERT returns without a value and cannot stand in a
        // function that returns one.
        EXPECT_TRUE(image.save(path));
        return path;
    }

    // Tests put local files into `files` by cache key and remote ones into `served` by URL;
    // `downloads` lists the addresses asked for.
    std::shared_ptr<test::FakeMediaCache> m_cache = std::make_shared<test::FakeMediaCache>();
    // One entry per opening, in call order: "photo <message id> <index>" or "video <url> <cache
    // key> <local path or none>".
    QStringList m_opened;
};

TEST(MessageMediaCarouselItems, PhotosThenVideosThenGifsEachNumberedWithinItsKind) {
    // The GIF list splits at its commas into " g0 ", an empty piece and " g1". Spaces are trimmed
    // and the empty piece is dropped before numbering, so g1 gets index 1 and not 2.
    const auto items = MessageMediaCarousel::itemsOf({QStringLiteral("p")}, {QStringLiteral("v")},
                                                     QStringLiteral(" g0 ,, g1"));
    // The fields are the index, the GIF flag, the video flag and the URL. The index starts again
    // at zero for each kind, so it is not the page number: g1 is index 1 but sits on page 3.
    const QList<CarouselItem> expected = {{0, false, false, QStringLiteral("p")},
                                          {0, false, true, QStringLiteral("v")},
                                          {0, true, false, QStringLiteral("g0")},
                                          {1, true, false, QStringLiteral("g1")}};
    EXPECT_EQ(items, expected);
    EXPECT_TRUE(MessageMediaCarousel::itemsOf({}, {}, std::nullopt).isEmpty());
    // A list of only blanks and commas counts as no media, just like an absent one.
    EXPECT_TRUE(MessageMediaCarousel::itemsOf({}, {}, QStringLiteral(" , ")).isEmpty());
}

TEST(MessageMediaCarouselItems, EachPageHasTheCacheKeyItsMediumIsStoredUnder) {
    const Message two = mediaMessage(QStringLiteral("id"), kEva, QStringLiteral("p0,p1"), QStringLiteral("v0"),
                                     QStringLiteral("g0,g1"));
    QStringList keys;
    // Photos are keyed by index alone, videos and GIFs with a letter before it, so that equal
    // indexes of different kinds do not collide: p0, v0 and g0 are all index 0. With 2 as the last
    // argument the GIF keys carry their index.
    for (const auto &item : MessageMediaCarousel::itemsOf(two)) keys << MessageMediaCarousel::cacheKeyOf(two.id, item, 2);
    EXPECT_EQ(keys, (QStringList{QStringLiteral("id::0"), QStringLiteral("id::1"), QStringLiteral("id::v0"),
                                 QStringLiteral("id::g0"), QStringLiteral("id::g1")}));

    // One GIF, a trailing comma left by the sender: the bare id.
    const Message one = mediaMessage(QStringLiteral("id"), kEva, std::nullopt, std::nullopt, QStringLiteral("g1,"));
    const auto items = MessageMediaCarousel::itemsOf(one);
    // Must stop the test on failure, because items[0] below would read past an empty list. The
    // trailing comma must not add a second item, or the GIF would no longer be looked up under the
    // bare id.
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(MessageMediaCarousel::cacheKeyOf(one.id, items[0], 1), QStringLiteral("id"));
}

TEST(MessageMediaCarouselItems, DotsServeUpToEightPagesAndACounterBeyond) {
    // The page is counted from zero and shown from one. Eight pages give no counter text, nine
    // give one, and page 8 of 9 reads "9 / 9".
    EXPECT_EQ(MessageMediaCarousel::pageCounter(0, 8), std::nullopt);
    EXPECT_EQ(MessageMediaCarousel::pageCounter(0, 9), QStringLiteral("1 / 9"));
    EXPECT_EQ(MessageMediaCarousel::pageCounter(8, 9), QStringLiteral("9 / 9"));
}

TEST(MessageMediaCarouselInBubble, TheCarouselIsASquareOfAtMost240WithAGapBelowUnlessBare) {
    BubbleContext context;
    context.windowWidth = 1000;
    context.myColor = QColor::fromRgba(0xFF0D47A1);
    context.otherColor = Qt::black;
    // Every medium is reported as cached, so the layout under test does not depend on loading.
    context.isCached = [](const QString &) { return true; };
    const auto carouselOf = [&](const Message &message, int width) {
        MessageBubble bubble(message, false, std::nullopt, context);
        bubble.layout(width);
        // A bubble without a carousel slot yields an empty rectangle, which then fails the size
        // checks instead of reading a missing value. The rectangles are copied out, as the bubble
        // ends with this call.
        return std::pair{bubble.slotRect(BubbleContent::Slot::carousel).value_or(QRect()), bubble.bubbleRect()};
    };
    const Message bare = mediaMessage(QStringLiteral("b"), kEva, QStringLiteral("https://x/p.jpg"));
    const auto [bareSlot, bareBubble] = carouselOf(bare, 600);
    EXPECT_EQ(bareSlot.size(), QSize(240, 240));
    // A single photo here is laid out bare: its square starts at the very top of the bubble, with
    // no padding above. The two photos below, with the same text, get the padded form.
    EXPECT_EQ(bareSlot.top(), bareBubble.top());

    const Message two = mediaMessage(QStringLiteral("t"), kEva, QStringLiteral("https://x/p.jpg,https://x/q.jpg"));
    const auto [twoSlot, twoBubble] = carouselOf(two, 600);
    EXPECT_EQ(twoSlot.size(), QSize(240, 240));
    // Padding above, the page, its 6-px gap, the 2-px gap and the time below.
    EXPECT_GE(twoBubble.bottom() - twoSlot.bottom(), 6 + 2 + 8);

    // A narrow list: a smaller square, never taller than wide.
    const auto [narrow, narrowBubble] = carouselOf(two, 200);
    // At 200 wide the square of 240 no longer fits, so both sides shrink together and the bubble
    // stays within the list.
    EXPECT_EQ(narrow.width(), narrow.height());
    EXPECT_LT(narrow.width(), 240);
    EXPECT_LE(narrowBubble.right(), 200);
}

TEST_F(MessageMediaCarouselTest, FourMediaMakeFourPagesInOrderAndOnlyTheOneInViewIsBuilt) {
    auto *view = carousel(mediaMessage(QStringLiteral("m1"), kEva, onServer(QStringLiteral("/p.jpg")),
                                       onServer(QStringLiteral("/v.mp4")),
                                       onServer(QStringLiteral("/a.gif")) + QLatin1Char(',') +
                                           onServer(QStringLiteral("/b.gif"))),
                          services(false));
    ASSERT_EQ(view->items().size(), 4);
    EXPECT_FALSE(view->items()[0].isVideo || view->items()[0].isGif);
    EXPECT_TRUE(view->items()[1].isVideo);
    EXPECT_TRUE(view->items()[2].isGif && view->items()[3].isGif);
    // Only page 0 exists at first. After the turn the list holds page 1 alone, so the page left
    // behind is dropped and not kept beside the new one.
    EXPECT_EQ(view->builtPages(), QList<int>{0});
    test::saveScreenshot(&root, QStringLiteral("carousel_four_dots"));

    view->setPage(1);
    EXPECT_EQ(view->builtPages(), QList<int>{1});
    // One-to-one, not decrypted yet: the video's placeholder with its label.
    auto *placeholder = qobject_cast<MediaLoadingPlaceholder *>(view->pageWidget(1));
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->label(), QStringLiteral("Decrypting the video\nmay take a moment"));
    test::saveScreenshot(&root, QStringLiteral("carousel_decrypting_video"));
    // Still the viewer opens on a tap, with no local file.
    view->activate();
    // The callback gets the video's own URL, the key made from the message id and the index within
    // its kind, and "none", as the cache holds no file under that key.
    EXPECT_EQ(m_opened, QStringList{QStringLiteral("video %1 m1::v0 none").arg(onServer(QStringLiteral("/v.mp4")))});

    // A GIF page takes no tap.
    view->setPage(3);
    view->activate();
    // The count stays at one, which is still the video's entry from above.
    EXPECT_EQ(m_opened.size(), 1);
}

TEST_F(MessageMediaCarouselTest, NinePhotosCountTheirPagesAndATapOpensThePagerAtThatPhoto) {
    auto *view = carousel(mediaMessage(QStringLiteral("m9"), kEva, photoUrls(9)), services(false));
    EXPECT_EQ(MessageMediaCarousel::pageCounter(view->page(), int(view->items().size())), QStringLiteral("1 / 9"));
    test::saveScreenshot(&root, QStringLiteral("carousel_counter"));

    // A drag to the left past a fifth of the page turns to the next one.
    test::mousePress(view, QPoint(200, 120));
    test::mouseMove(view, QPoint(150, 120));
    test::mouseMove(view, QPoint(100, 120));
    test::mouseRelease(view, QPoint(100, 120));
    EXPECT_EQ(view->page(), 1);
    EXPECT_EQ(MessageMediaCarousel::pageCounter(view->page(), int(view->items().size())), QStringLiteral("2 / 9"));
    // The release that ends a drag must not count as a tap as well, or each turn of the page would
    // open the viewer.
    EXPECT_TRUE(m_opened.isEmpty());

    // A short drag springs back; a click opens the photo at its index.
    test::mousePress(view, QPoint(120, 120));
    test::mouseMove(view, QPoint(100, 120));
    test::mouseRelease(view, QPoint(100, 120));
    EXPECT_EQ(view->page(), 1);
    test::click(view, QPoint(120, 120));
    // Compares the whole list, so it also proves that the short drag opened nothing. The index is
    // that of the photo in view, 1, not of the first one.
    EXPECT_EQ(m_opened, QStringList{QStringLiteral("photo m9 1")});

    // Paging stops at the ends.
    view->setPage(12);
    EXPECT_EQ(view->page(), 8);
}

TEST_F(MessageMediaCarouselTest, ALocalPhotoIsDecodedAtThePageWidthAndAnUndecodableOneFallsBack) {
    // The keys follow the page order: 0 can be shown, 1 is a file that holds no picture, 2 is a
    // real picture with an unusable shape.
    m_cache->files.insert(QStringLiteral("m2::0"), writeImage(QStringLiteral("big.jpg"), QSize(1600, 1200), Qt::green));
    m_cache->files.insert(QStringLiteral("m2::1"), writeTempFile(QStringLiteral("bad.jpg"), "not a picture"));
    // A picture one pixel wide and 5000 long, too thin to cover a square.
    m_cache->files.insert(QStringLiteral("m2::2"), writeImage(QStringLiteral("thin.png"), QSize(1, 5000), Qt::green));
    auto *view = carousel(mediaMessage(QStringLiteral("m2"), kEva, photoUrls(3)), services(false));
    auto *page = pictureAt(view, 0);
    ASSERT_NE(page, nullptr);
    // Decoding may finish after the view is built, so the state is waited for and not read at
    // once.
    ASSERT_TRUE(test::waitUntil([&] { return page->shows() == CarouselPicturePage::Shows::picture; }));
    // 240 × the screen's ratio, never the photo's own size.
    EXPECT_EQ(page->picture().size(), QSize(page->decodeWidth(), page->decodeWidth()));
    EXPECT_EQ(page->picture().pixelColor(10, 10).green(), 255);
    test::saveScreenshot(&root, QStringLiteral("carousel_local_photo"));

    for (const int index : {1, 2}) {
        // Names the page in a failure message, since both rounds run the same checks.
        SCOPED_TRACE(index);
        view->setPage(index);
        auto *bad = pictureAt(view, index);
        ASSERT_NE(bad, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return bad->shows() == CarouselPicturePage::Shows::placeholder; }));
    }
    // A local file that cannot be decoded does not make a one-to-one chat fetch the photo from its
    // URL.
    EXPECT_TRUE(m_cache->downloads.isEmpty());
}

// A wide photo fills the square page by its height: read only as wide as
// the page, it would come out half as tall and be scaled up, blurred. Its
// stripes, four pixels each, stay sharp at half size and blur when scaled up.
TEST_F(MessageMediaCarouselTest, AWidePhotoIsDecodedSharpAtTheDrawnSizeInDevicePixels) {
    // At any other pixel ratio the test ends here without checking anything.
    if (!test::runsAtPixelRatio(2)) return;
    // Twice as wide as high. To fill 480 device pixels of height it is halved to 960 by 480 and
    // its stripes become two pixels high. Read at a width of 480 it would be 240 high with stripes
    // of one pixel, then be stretched to double.
    QImage stripes(1920, 960, QImage::Format_RGB32);
    for (int y = 0; y < stripes.height(); ++y)
        for (int x = 0; x < stripes.width(); ++x) stripes.setPixel(x, y, (y / 4) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const QString path = tempPath(QStringLiteral("wide.png"));
    ASSERT_TRUE(stripes.save(path));
    m_cache->files.insert(QStringLiteral("w1::0"), path);
    auto *view = carousel(mediaMessage(QStringLiteral("w1"), kEva, photoUrls(1)), services(false));
    auto *page = pictureAt(view, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return page->shows() == CarouselPicturePage::Shows::picture; }));
    ASSERT_EQ(page->devicePixelRatioF(), 2.0);
    EXPECT_EQ(page->size(), QSize(240, 240));
    const QImage picture = page->picture();
    EXPECT_EQ(picture.size(), QSize(480, 480));
    int grey = 0;
    for (int y = 0; y < picture.height(); ++y) {
        // The stripes run across the picture, so one column in the middle stands for the whole
        // width.
        const int level = qGray(picture.pixel(picture.width() / 2, y));
        // Grey levels from 41 to 214 count as blurred; the margins on both sides leave room for
        // slight scaling errors.
        if (level > 40 && level < 215) ++grey;
    }
    // Up to 24 of the 480 rows may be grey.
    EXPECT_LE(grey, picture.height() / 20) << "rows neither black nor white";
    test::saveScreenshot(&root, QStringLiteral("carousel_wide_photo_at_pixel_ratio_2"));
}

TEST_F(MessageMediaCarouselTest, APhotoThatArrivesWhileShownReplacesThePlaceholder) {
    auto *view = carousel(mediaMessage(QStringLiteral("m3"), kEva, photoUrls(1)), services(false));
    auto *page = pictureAt(view, 0);
    ASSERT_NE(page, nullptr);
    // Read before the file is stored, so the change below is known to come from its arrival.
    EXPECT_EQ(page->shows(), CarouselPicturePage::Shows::placeholder);
    // The file goes in under the key of the only photo. The page already on screen picks it up by
    // itself: the same pointer is used afterwards and no page is turned.
    m_cache->putFile(QStringLiteral("m3::0"), writeImage(QStringLiteral("late.png"), QSize(300, 200), Qt::blue));
    ASSERT_TRUE(test::waitUntil([&] { return page->shows() == CarouselPicturePage::Shows::picture; }));
    EXPECT_EQ(page->picture().pixelColor(10, 10).blue(), 255);
}

TEST_F(MessageMediaCarouselTest, AGroupPictureComesOnlyFromTheConfiguredServer) {
    const QString good = onServer(QStringLiteral("/media/p.png"));
    m_cache->served.insert(good, writeImage(QStringLiteral("served.png"), QSize(640, 480), Qt::red));
    // Each address breaks the rule in its own way: a foreign host, the right host without
    // encryption, loopback and private numbers, a local file, a share path, and the right host
    // with a user name before it.
    const QStringList elsewhere = {
        QStringLiteral("https://evil.example/p.jpg"),
        QStringLiteral("http://") + ServerEndpoint::production().host() + QStringLiteral("/media/p.jpg"),
        QStringLiteral("https://127.0.0.1/p.jpg"),
        QStringLiteral("https://192.168.1.10/p.jpg"),
        QStringLiteral("file:///etc/passwd"),
        QStringLiteral("\\\\attacker\\share\\p.jpg"),
        QStringLiteral("https://user@") + ServerEndpoint::production().host() + QStringLiteral("/p.jpg"),
    };
    // The good address comes first, so page i shows elsewhere[i - 1]. None of the addresses may
    // contain a comma, or the pages would shift.
    auto *view = carousel(mediaMessage(QStringLiteral("g1"), kGroup, (QStringList{good} + elsewhere).join(QLatin1Char(','))),
                          services(true));
    auto *page = pictureAt(view, 0);
    ASSERT_TRUE(test::waitUntil([&] { return page->shows() == CarouselPicturePage::Shows::picture; }));
    EXPECT_EQ(page->picture().pixelColor(10, 10).red(), 255);

    for (int i = 1; i <= elsewhere.size(); ++i) {
        view->setPage(i);
        auto *other = pictureAt(view, i);
        ASSERT_NE(other, nullptr);
        // A refused group picture ends as broken, not as a placeholder, which would suggest that
        // it is still on its way.
        ASSERT_TRUE(test::waitUntil([&] { return other->shows() == CarouselPicturePage::Shows::broken; }))
            << elsewhere[i - 1].toStdString();
    }
    test::saveScreenshot(&root, QStringLiteral("carousel_group_broken_image"));
    // Only the server's address was ever asked for.
    ASSERT_EQ(m_cache->downloads.size(), 1);
    EXPECT_EQ(m_cache->downloads[0].url, good);
}

TEST_F(MessageMediaCarouselTest, AGroupGifOnTheServerPlaysFromItsFetchedFile) {
    const QString gif = onServer(QStringLiteral("/media/a.gif"));
    m_cache->served.insert(gif, writeTempFile(QStringLiteral("a.gif"), onePixelGif()));
    auto *view = carousel(mediaMessage(QStringLiteral("g2"), kGroup, std::nullopt, std::nullopt, gif), services(true),
                          true);
    auto *page = pictureAt(view, 0);
    ASSERT_NE(page, nullptr);
    // The file has to be fetched first, so this waits, unlike the one-to-one GIF that is already
    // stored.
    ASSERT_TRUE(test::waitUntil([&] { return page->shows() == CarouselPicturePage::Shows::picture; }));
    EXPECT_TRUE(page->isGif());
    EXPECT_FALSE(page->picture().isNull());
}

// A GIF plays on the UI thread, each frame decoded whole: one of a few bytes
// stating 5600 x 5600 pixels would hold 120 MB a frame. It is refused before
// it plays.
TEST_F(MessageMediaCarouselTest, AGroupGifStatingMorePixelsThanMayBeDecodedWholeShowsBroken) {
    // Qt's GIF reader is loaded before the measure.
    ASSERT_TRUE(QImage::fromData(test::statedGif({4, 4})).width() == 4);
    const QString gif = onServer(QStringLiteral("/media/huge.gif"));
    m_cache->served.insert(gif, writeTempFile(QStringLiteral("huge.gif"), test::statedGif({5600, 5600})));
    // Starts after the file is written and the reader loaded, so the rise covers only the work of
    // the view made next.
    test::ResidentRise resident;
    auto *view = carousel(mediaMessage(QStringLiteral("g4"), kGroup, std::nullopt, std::nullopt, gif), services(true),
                          true);
    auto *page = pictureAt(view, 0);
    ASSERT_NE(page, nullptr);
    using Shows = CarouselPicturePage::Shows;
    // Waits for either outcome, so that a GIF wrongly shown fails at the next check and not by
    // running out of time.
    ASSERT_TRUE(test::waitUntil([&] { return page->shows() == Shows::broken || page->shows() == Shows::picture; }));
    EXPECT_EQ(page->shows(), Shows::broken);
    EXPECT_FALSE(page->isPlaying());
    const auto rise = resident.highest();
    // The measure is missing where memory cannot be read, so it is checked before it is used.
    ASSERT_TRUE(rise) << "the process's resident memory cannot be read here";
    // A frame of 5600 by 5600 at four bytes a pixel takes 125,440,000 bytes, far over this limit
    // of 16 MiB, so even one decoded frame would show.
    EXPECT_LT(*rise, 16 * 1024 * 1024) << "the peak rose by " << *rise / 1024 << " KiB";
}

TEST_F(MessageMediaCarouselTest, AOneToOneGifIsShownFromItsLocalFileUnderTheBareId) {
    m_cache->files.insert(QStringLiteral("g3"), writeTempFile(QStringLiteral("s.gif"), onePixelGif()));
    // "x" is no usable address, so the picture can only come from the stored file. The trailing
    // comma leaves one GIF, hence the key without an index.
    auto *view = carousel(mediaMessage(QStringLiteral("g3"), kEva, std::nullopt, std::nullopt, QStringLiteral("x,")),
                          services(false), true);
    auto *page = pictureAt(view, 0);
    ASSERT_NE(page, nullptr);
    // No waiting here: a stored GIF is already shown once the view is built.
    EXPECT_EQ(page->shows(), CarouselPicturePage::Shows::picture);
    EXPECT_TRUE(page->isPlaying());
    EXPECT_TRUE(m_cache->downloads.isEmpty());
}

TEST_F(MessageMediaCarouselTest, AGroupVideoOpensOnlyALocalFileOrAnAddressOfTheServer) {
    // Only the path is compared, so no file is written there.
    const QString local = tempPath(QStringLiteral("v1.webm"));
    m_cache->files.insert(QStringLiteral("g4::v1"), local);
    auto *view = carousel(mediaMessage(QStringLiteral("g4"), kGroup, std::nullopt,
                                       onServer(QStringLiteral("/v0.mp4")) + QStringLiteral(",https://x.example/v1.mp4,"
                                                                                            "https://x.example/v2.mp4")),
                          services(true));
    // Turns the page before asking for its widget, as only the page in view is built. The words
    // "no thumbnail" keep a wrong widget apart from an empty source, which page 2 is expected to
    // have.
    const auto sourceOf = [&](int page) {
        view->setPage(page);
        auto *thumbnail = qobject_cast<VideoThumbnail *>(view->pageWidget(page));
        return thumbnail ? thumbnail->source() : QStringLiteral("no thumbnail");
    };
    EXPECT_EQ(sourceOf(0), onServer(QStringLiteral("/v0.mp4")));
    EXPECT_EQ(sourceOf(1), local);
    // Neither stored locally nor on the server, so the thumbnail gets no source and has nothing to
    // load.
    EXPECT_EQ(sourceOf(2), QString());
    view->activate();
    // A tap still passes on the URL from the message, although the thumbnail was denied it. The
    // one who opens the video therefore receives addresses of other hosts too.
    EXPECT_EQ(m_opened, QStringList{QStringLiteral("video https://x.example/v2.mp4 g4::v2 none")});
}

TEST_F(MessageMediaCarouselTest, ADecryptedVideoTurnsItsPlaceholderIntoTheThumbnail) {
    auto *view = carousel(mediaMessage(QStringLiteral("m5"), kEva, std::nullopt, onServer(QStringLiteral("/v.mp4"))),
                          services(false));
    EXPECT_NE(qobject_cast<MediaLoadingPlaceholder *>(view->pageWidget(0)), nullptr);
    const QString local = tempPath(QStringLiteral("m5.mp4"));
    m_cache->putFile(QStringLiteral("m5::v0"), local);
    // The widget is fetched anew because the placeholder is replaced by one of another type, not
    // changed in place. No wait is needed: the swap is done when putFile() returns.
    auto *thumbnail = qobject_cast<VideoThumbnail *>(view->pageWidget(0));
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail->source(), local);
}

TEST_F(MessageMediaCarouselTest, ASidewaysWheelPagesAndAnUprightOneIsLeftToTheChat) {
    auto *view = carousel(mediaMessage(QStringLiteral("m6"), kEva, photoUrls(3)), services(false));
    // A turn of 120 straight down, given as the angle with an empty pixel delta, as a plain mouse
    // wheel reports it.
    QWheelEvent upright(QPointF(120, 120), QPointF(140, 140), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &upright);
    // Left unaccepted, so the chat around the carousel can scroll with it; accepting it would stop
    // the scrolling whenever the pointer is over a photo.
    EXPECT_FALSE(upright.isAccepted());
    EXPECT_EQ(view->page(), 0);
    // The same turn on the horizontal axis. A negative value moves forward, and one step turns
    // exactly one page, from 0 to 1.
    QWheelEvent sideways(QPointF(120, 120), QPointF(140, 140), QPoint(), QPoint(-120, 0), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &sideways);
    EXPECT_EQ(view->page(), 1);
}

} // namespace
} // namespace velorin
