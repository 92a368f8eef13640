/*
 * Checks how photos are gathered from chat messages and how the pager shows them. The first test
 * calls the listing rule alone; the others build a pager on a fake cache and a fake saver, drive
 * it with synthetic clicks, drags, keys and pinches, and read back its counter, page state and
 * transform. A photo is served from disk only if a test puts a file in the cache under the entry's
 * key, so that comes before the pager opens, as does a change to the shared services. The
 * parameterised tests at pixel ratios 1 and 2 compare what is drawn with the file itself.
 */
#include "core/config/server_endpoint.h"
#include "data/services/url_image_loader.h"
#include "support/fakes/fake_media_cache.h"
#include "support/fakes/fake_platform.h"
#include "support/held_decodes.h"
#include "support/overlay_fixture.h"
#include "support/screenshot.h"
#include "support/sharpness.h"
#include "support/shown_overlays.h"
#include "support/ui_language.h"
#include "support/wait_for.h"
#include "ui/chat/chat_screen_rules.h"
#include "ui/chat/viewers/image_bubble_pager.h"
#include "ui/chat/viewers/photo_entry.h"
#include "ui/chat/viewers/zoomable_image.h"
#include "ui/components/overlay.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QRandomGenerator>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>

namespace velorin {
namespace {

using namespace std::chrono_literals;

// The images are one comma-separated string, as the listing rule splits it; nullopt makes a
// message without photos.
Message photoMessage(const QString &id, std::optional<QString> images) {
    Message message;
    message.id = id;
    message.imageUrl = std::move(images);
    return message;
}

TEST(PhotoEntries, EachPhotoOfTheMessagesInOrderCountedAfterEmptyItemsAreDropped) {
    const QList<Message> messages = {
        photoMessage(QStringLiteral("a"), QStringLiteral("https://h/a0")),
        photoMessage(QStringLiteral("text"), std::nullopt),
        photoMessage(QStringLiteral("b"), QStringLiteral(" https://h/u1 ,, https://h/u2")),
        photoMessage(QStringLiteral("c"), QStringLiteral("https://h/c0,https://h/c1,https://h/c2")),
    };
    // Asks for index 1 of message c. Three photos of a and b come before that message, so the
    // position in the whole list is 3 + 1 = 4.
    const auto pager = chat_screen_rules::photoPager(messages, QStringLiteral("c"), 1);
    const QList<PhotoEntry> &photos = pager.photos;
    const QList<PhotoEntry> expected = {
        {QStringLiteral("a"), 0, QStringLiteral("https://h/a0")},
        {QStringLiteral("b"), 0, QStringLiteral("https://h/u1")},
        {QStringLiteral("b"), 1, QStringLiteral("https://h/u2")},
        {QStringLiteral("c"), 0, QStringLiteral("https://h/c0")},
        {QStringLiteral("c"), 1, QStringLiteral("https://h/c1")},
        {QStringLiteral("c"), 2, QStringLiteral("https://h/c2")},
    };
    EXPECT_EQ(photos, expected);
    // The key is the message id, "::" and the index within the message. The pager tests below put
    // their files in the cache under this form, as "m0::0", so a change of the form would leave
    // those pages without their photos.
    EXPECT_EQ(photos[2].cacheKey(), QStringLiteral("b::1"));

    // The second photo of the three-photo message, whatever comes before it.
    EXPECT_EQ(pager.initialIndex, 4);
    // One photo of a comes before b, so index 1 of b is position 2, again counted without the
    // empty item.
    EXPECT_EQ(chat_screen_rules::photoPager(messages, QStringLiteral("b"), 1).initialIndex, 2);
    // A message that is not in the list falls back to the first photo instead of giving an index
    // out of range.
    EXPECT_EQ(chat_screen_rules::photoPager(messages, QStringLiteral("gone"), 0).initialIndex, 0);
    EXPECT_TRUE(chat_screen_rules::photoPager({messages[1]}, QStringLiteral("text"), 0).photos.isEmpty());
}

// Holds the services a pager needs, with a fake cache and saver that the tests keep a hand on to
// fill and inspect.
class PhotoPagerTest : public test::OverlayFixture {
protected:
    void SetUp() override {
        OverlayFixture::SetUp();
        services.mediaCache = cache;
        // The loader gets the same cache object as the services, so a download it asks for shows
        // up in the downloads the tests read.
        services.images = std::make_shared<UrlImageLoader>(cache, ServerEndpoint::production());
        services.gallerySaver = saver;
        services.overlays = &host;
        services.typography = &typo();
    }

    // The suffix of the name chooses the file format, since the image is saved without naming one.
    // A failed save fails the test but the path is still returned.
    QString photoFile(const QString &name, QSize size, QColor colour) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = tempPath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    // Each photo belongs to a message of its own, so the keys run m0::0, m1::0 and so on. The test
    // of an evicted photo needs these URLs to be on the server's own host, as one from elsewhere
    // is not fetched.
    static QList<PhotoEntry> entries(int count) {
        QList<PhotoEntry> photos;
        for (int i = 0; i < count; ++i)
            photos.append({QStringLiteral("m%1").arg(i), 0, QStringLiteral("https://chat.velorin.app/p/%1.jpg").arg(i)});
        return photos;
    }

    // Makes the pager a plain child of the root, which owns it, without going through the overlay
    // host. The tests of the static open() cover that path.
    ImageBubblePager *open(QList<PhotoEntry> photos, int initial, ImageBubblePager::Mode mode = ImageBubblePager::Mode::chat) {
        auto *pager = new ImageBubblePager(std::move(photos), initial, services, mode, &root);
        pager->setGeometry(root.rect());
        // With no delay, a single tap does not have to wait out the time in which a second click
        // could make it a double one.
        pager->setTapDelay(0ms);
        pager->show();
        return pager;
    }

    // Whether the page on screen came to show its photo, or a broken one.
    static bool settled(ImageBubblePager *pager) {
        // A broken page counts as settled too, so a test that needs the picture must also check
        // for the shown state. False means the wait ran out.
        return test::waitUntil(
            [&] { return pager->page() && pager->page()->state() != ZoomableImage::State::loading; });
    }

    // Sends a whole gesture: begin, one zoom event for each step, end. A step is a change relative
    // to the scale so far, so 0.3 and then -0.2 give 1.3 * 0.8 = 1.04. The end event matters,
    // because whether the page counts as zoomed is judged there.
    static void pinch(QWidget *target, const QList<double> &steps, QPointF at) {
        const QPointingDevice *device = QPointingDevice::primaryPointingDevice();
        const QPointF global = target->mapToGlobal(at);
        QNativeGestureEvent begin(Qt::BeginNativeGesture, device, 2, at, at, global, 0, QPointF());
        QCoreApplication::sendEvent(target, &begin);
        for (double step : steps) {
            QNativeGestureEvent zoom(Qt::ZoomNativeGesture, device, 2, at, at, global, step, QPointF());
            QCoreApplication::sendEvent(target, &zoom);
        }
        QNativeGestureEvent end(Qt::EndNativeGesture, device, 2, at, at, global, 0, QPointF());
        QCoreApplication::sendEvent(target, &end);
    }

    std::shared_ptr<test::FakeMediaCache> cache = std::make_shared<test::FakeMediaCache>();
    std::shared_ptr<test::FakeGallerySaver> saver = std::make_shared<test::FakeGallerySaver>();
    // Filled in SetUp(). A test that replaces a part, such as the decoder, does so before it opens
    // its pager.
    MediaViewerServices services;
};

TEST_F(PhotoPagerTest, OnePhotoCountsOneOfOneAndADragOnlyBouncesBack) {
    cache->putFile(QStringLiteral("m0::0"), photoFile(QStringLiteral("p.png"), QSize(400, 300), Qt::red));
    auto *pager = open(entries(1), 0);
    ASSERT_TRUE(settled(pager));
    EXPECT_EQ(pager->findChild<QLabel *>(QStringLiteral("pagerCounter"))->text(), QStringLiteral("1 / 1"));
    ASSERT_EQ(pager->page()->state(), ZoomableImage::State::shown);

    // The drag covers 300 pixels to the left, as far as the one that turns the page in the next
    // test, so only the lack of a second photo holds it back.
    test::mousePress(pager->page(), QPoint(400, 300));
    test::mouseMove(pager->page(), QPoint(200, 300));
    test::mouseRelease(pager->page(), QPoint(100, 300));
    EXPECT_EQ(pager->currentPage(), 0);
    test::saveScreenshot(&root, QStringLiteral("photo_pager_one_photo"));
}

TEST_F(PhotoPagerTest, OpensAtTheGivenEntryAndTurnsWithKeysAndDrags) {
    auto *pager = open(entries(5), 1);
    EXPECT_EQ(pager->counterText(), QStringLiteral("2 / 5"));

    test::pressKey(pager, Qt::Key_Right);
    EXPECT_EQ(pager->counterText(), QStringLiteral("3 / 5"));
    // Three presses from the third photo are one more than needed: the last finds no earlier page
    // and must leave the pager on the first.
    test::pressKey(pager, Qt::Key_Left);
    test::pressKey(pager, Qt::Key_Left);
    test::pressKey(pager, Qt::Key_Left);
    EXPECT_EQ(pager->currentPage(), 0);

    // A short drag bounces back; a long one to the left turns forward.
    test::mousePress(pager->page(), QPoint(400, 300));
    // Only 30 pixels in all, to the left, where a next page does exist. The second drag covers 300
    // and turns.
    test::mouseMove(pager->page(), QPoint(380, 300));
    test::mouseRelease(pager->page(), QPoint(370, 300));
    EXPECT_EQ(pager->currentPage(), 0);
    test::mousePress(pager->page(), QPoint(600, 300));
    test::mouseMove(pager->page(), QPoint(400, 300));
    test::mouseRelease(pager->page(), QPoint(300, 300));
    EXPECT_EQ(pager->currentPage(), 1);
}

TEST_F(PhotoPagerTest, APinchCountsAsZoomedOnlyWhenItEndsAboveOnePointZeroOne) {
    cache->putFile(QStringLiteral("m0::0"), photoFile(QStringLiteral("p.png"), QSize(400, 300), Qt::red));
    auto *pager = open(entries(3), 0);
    ASSERT_TRUE(settled(pager));
    const QPointF centre(400, 360);

    pinch(pager->page(), {0.3, -0.2, -0.0716}, centre); // 1.3 * 0.8 * 0.9284 ≈ 0.966
    EXPECT_FALSE(pager->isZoomed());
    // Without this the next pinch would start below 1 and end near 0.97, and would pass without
    // testing a scale between 1 and 1.01.
    pager->page()->handleDoubleTap(std::nullopt); // back to the identity

    pinch(pager->page(), {0.005}, centre);
    EXPECT_FALSE(pager->isZoomed());
    // This also moves to the second page, so the pinches from here on act on that one, starting
    // again from scale 1.
    EXPECT_TRUE(pager->turnTo(1));

    pinch(pager->page(), {0.02}, centre);
    EXPECT_TRUE(pager->isZoomed());
    // The lock holds for a direct call as well as for the key below, so it does not depend on how
    // the turn was asked for.
    EXPECT_FALSE(pager->turnTo(2));
    test::pressKey(pager, Qt::Key_Right);
    EXPECT_EQ(pager->currentPage(), 1);

    // However far the pinch goes, the scale stops at 4.
    pinch(pager->page(), {3.0, 3.0}, centre);
    // A step of 3.0 multiplies by 4, so without the limit two of them would take 1.02 to 1.02 * 4
    // * 4 = 16.32.
    EXPECT_DOUBLE_EQ(pager->page()->transform().m11(), ZoomableImage::kMaxScale);
}

TEST_F(PhotoPagerTest, ADoubleClickZoomsAboutItsPointAndLocksPagingUntilTheNextOneRestores) {
    cache->putFile(QStringLiteral("m0::0"), photoFile(QStringLiteral("p.png"), QSize(400, 300), Qt::red));
    auto *pager = open(entries(2), 0);
    ASSERT_TRUE(settled(pager));
    ZoomableImage *page = pager->page();
    // Away from the middle of the page, so that a zoom about the centre would move it. Keeping it
    // in place at scale 2.5 takes a shift of (-450, -300): 300 * 2.5 - 450 = 300 and 200 * 2.5 -
    // 300 = 200.
    const QPoint at(300, 200);

    QTest::mouseDClick(page, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(pager->isZoomed());
    EXPECT_DOUBLE_EQ(page->transform().m11(), 2.5);
    // The point under the pointer stays where it was.
    EXPECT_EQ(page->transform().map(QPointF(at)), QPointF(at));
    test::pressKey(pager, Qt::Key_Right);
    EXPECT_EQ(pager->currentPage(), 0);

    // A different point on purpose: the second double click restores the identity wherever it
    // lands, instead of zooming further.
    QTest::mouseDClick(page, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_FALSE(pager->isZoomed());
    EXPECT_TRUE(page->transform().isIdentity());
    test::pressKey(pager, Qt::Key_Right);
    EXPECT_EQ(pager->currentPage(), 1);
}

TEST_F(PhotoPagerTest, APageBuiltAgainFindsAPhotoEvictedMeanwhileOnlyAtItsUrlOnTheServer) {
    cache->putFile(QStringLiteral("m0::0"), photoFile(QStringLiteral("p.png"), QSize(400, 300), Qt::red));
    QList<PhotoEntry> photos = entries(2);
    photos[1].url = QStringLiteral("https://elsewhere.example/p.jpg");
    auto *pager = open(photos, 0);
    ASSERT_TRUE(settled(pager));
    EXPECT_EQ(pager->page()->state(), ZoomableImage::State::shown);
    EXPECT_TRUE(cache->downloads.isEmpty());

    // Removed while its page is still on screen. Turning away and back makes the pager look the
    // photo up again, and this time the cache has nothing under its key.
    cache->files.remove(QStringLiteral("m0::0"));
    pager->turnTo(1);
    ASSERT_TRUE(settled(pager));
    // A photo of another host is never fetched: the page shows it broken.
    EXPECT_EQ(pager->page()->state(), ZoomableImage::State::broken);
    EXPECT_TRUE(cache->downloads.isEmpty());

    pager->turnTo(0);
    ASSERT_TRUE(settled(pager));
    // The single download is the first photo's. It is stored under a key made from the URL, not
    // under "m0::0", and carries no decryption key.
    ASSERT_EQ(cache->downloads.size(), 1);
    EXPECT_EQ(cache->downloads[0].url, photos[0].url);
    EXPECT_EQ(cache->downloads[0].key, UrlImageLoader::cacheKey(photos[0].url));
    EXPECT_FALSE(cache->downloads[0].decryptionKey);
}

// The window grows while the page's first decode still runs: once it ends,
// the photo is decoded again for the larger page.
TEST_F(PhotoPagerTest, AResizeDuringTheFirstDecodeDecodesThePhotoAgainForTheNewSize) {
    // Decodes asked for here stay unfinished until endAll(), which lets the test resize the window
    // at a known point in between.
    test::HeldDecodes decodes;
    services.photoDecoder = decodes.decoder();
    cache->putFile(QStringLiteral("m0::0"), photoFile(QStringLiteral("p.png"), QSize(2400, 1800), Qt::blue));
    auto *pager = open(entries(1), 0);
    pager->setGeometry(0, 0, 480, 400);
    ASSERT_TRUE(test::waitUntil([&] { return decodes.asked() == 1; }));

    pager->setGeometry(0, 0, 800, 720);
    // Read after the resize, so it is the size the second decode has to fit.
    const QSize page = pager->page()->pixelSize();
    decodes.endAll();
    ASSERT_TRUE(test::waitUntil([&] { return decodes.asked() == 2; })) << "the photo was not decoded again";
    // The second decode is still held at this point, so the shown state can only come from the
    // first one's result.
    EXPECT_EQ(pager->page()->state(), ZoomableImage::State::shown) << "the first decode was not shown meanwhile";
    decodes.endAll();
    // The photo keeps its 4:3 shape: in a page of 800 x 720 pixels it becomes 800 x 600, where the
    // earlier 480 x 400 would have given 480 x 360.
    EXPECT_TRUE(test::waitUntil([&] { return pager->page()->image().size() == QSize(2400, 1800).scaled(page, Qt::KeepAspectRatio); }))
        << "decoded " << pager->page()->image().width() << " x " << pager->page()->image().height() << " for a page of "
        << page.width() << " x " << page.height();
}

TEST_F(PhotoPagerTest, ACachedTwelveMegapixelPhotoIsDecodedNoLargerThanThePage) {
    cache->putFile(QStringLiteral("m0::0"), photoFile(QStringLiteral("big.jpg"), QSize(4000, 3000), Qt::blue));
    auto *pager = open(entries(1), 0);
    ASSERT_TRUE(settled(pager));
    ASSERT_EQ(pager->page()->state(), ZoomableImage::State::shown);
    const QSize decoded = pager->page()->image().size();
    // The limits are in the screen's pixels, so they grow with the pixel ratio. At ratio 1 a 4000
    // x 3000 photo fits as 800 x 600.
    EXPECT_LE(decoded.width(), 800 * pager->devicePixelRatio());
    EXPECT_LE(decoded.height(), 720 * pager->devicePixelRatio());
}

// The mean difference of the grey levels of two pictures of one size, 0 to 255.
double meanDifference(const QImage &a, const QImage &b) {
    // One byte for each pixel from here on, read through the scan lines because QImage pads them.
    // Both pictures must be of the same size and not empty, since the loops and the division use
    // only the first one's.
    const QImage greyA = a.convertToFormat(QImage::Format_Grayscale8);
    const QImage greyB = b.convertToFormat(QImage::Format_Grayscale8);
    double total = 0;
    for (int y = 0; y < greyA.height(); ++y)
        for (int x = 0; x < greyA.width(); ++x) total += std::abs(greyA.constScanLine(y)[x] - greyB.constScanLine(y)[x]);
    return total / (double(greyA.width()) * greyA.height());
}

// The viewer as the chat opens it, over the whole window, on a photo of fine
// detail: random black and white squares of 3 pixels, so that at a third of
// its size every drawn pixel differs from its neighbours. Fitted into the
// window its height is an odd number of pixels at ratio 1, which puts its
// top edge on a half pixel unless it is placed on whole ones.
class PhotoPagerSharpnessTest : public PhotoPagerTest, public ::testing::WithParamInterface<int> {
protected:
    // Both sides are multiples of 3. Fitted into 800 x 720 the photo becomes 800 x 401, one pixel
    // for each square, and centring it leaves (720 - 401) / 2 = 159.5 pixels above.
    static constexpr QSize kFileSize{2400, 1203};

    QString fineDetailFile() {
        QImage detail(kFileSize, QImage::Format_RGB32);
        // The fixed seed gives the same pattern in each run, so the limits below are held against
        // the same picture.
        QRandomGenerator random(61);
        for (int y = 0; y < detail.height(); y += 3)
            for (int x = 0; x < detail.width(); x += 3) {
                const QRgb colour = random.bounded(2) ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
                // Rows are cut off at the bottom edge, but columns have no such check: the width
                // has to stay a multiple of 3.
                for (int dy = 0; dy < 3 && y + dy < detail.height(); ++dy)
                    for (int dx = 0; dx < 3; ++dx) detail.setPixel(x + dx, y + dy, colour);
            }
        const QString path = tempPath(QStringLiteral("detail.png"));
        EXPECT_TRUE(detail.save(path));
        return path;
    }

    // Compares the drawn photo with the file scaled, smoothly, to the size it
    // has fitted into the window in the screen's pixels.
    void expectDrawnAsSharpAsTheFile(const QString &file, const QString &screenshot) {
        const qreal ratio = root.devicePixelRatioF();
        const QSize window = (QSizeF(root.size()) * ratio).toSize();
        const QSize fitted = kFileSize.scaled(window, Qt::KeepAspectRatio);
        // Integer division rounds the half pixel down, so at ratio 1 the photo is looked for from
        // row 159. The pager has to round the same way to pass.
        const QPoint origin((window.width() - fitted.width()) / 2, (window.height() - fitted.height()) / 2);
        const QImage expected = QImage(file).scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

        const QImage screen = root.grab().toImage();
        ASSERT_EQ(screen.size(), window);
        test::saveScreenshot(&root, screenshot);
        const QImage drawn = screen.copy(QRect(origin, fitted));
        // Blurring lowers this spread, but a picture that is sharp and shifted keeps it, so the
        // position needs the second comparison.
        const double sharpness = test::laplacianSpread(drawn);
        const double fileSharpness = test::laplacianSpread(expected);
        EXPECT_GE(sharpness, 0.95 * fileSharpness)
            << "Laplacian spread drawn " << sharpness << ", file " << fileSharpness << " at ratio " << ratio;
        // Catches a wrong place or wrong colours. At ratio 1 a shift by one whole pixel would
        // change about half of the random squares from black to white or back, a mean near 127.
        EXPECT_LE(meanDifference(drawn, expected), 2.0)
            << "mean grey difference from the file at ratio " << ratio << ", drawn " << fitted.width() << " x "
            << fitted.height() << " at " << origin.x() << ", " << origin.y();
    }

    // False means the test body must not go on in this process, and the caller returns at once.
    // Ratio 1 needs no special run, but the root's actual ratio is still checked.
    bool runsAtRatio() {
        if (GetParam() != 1 && !test::runsAtPixelRatio(GetParam())) return false;
        EXPECT_EQ(root.devicePixelRatioF(), GetParam());
        return true;
    }
};

TEST_P(PhotoPagerSharpnessTest, APhotoIsDrawnAsSharpAsItsFile) {
    if (!runsAtRatio()) return;
    const QString file = fineDetailFile();
    cache->putFile(QStringLiteral("m0::0"), file);
    auto *pager = ImageBubblePager::open(entries(1), 0, services);
    ASSERT_TRUE(pager);
    // Waits for the shown state itself, not just for the end of loading: a broken page would leave
    // nothing to compare.
    ASSERT_TRUE(test::waitUntil([&] { return pager->page() && pager->page()->state() == ZoomableImage::State::shown; }));
    expectDrawnAsSharpAsTheFile(file, QStringLiteral("photo_pager_fine_detail_ratio_%1").arg(GetParam()));
}

// Opened in a small window that is then made larger, the photo is decoded
// again for the larger page.
TEST_P(PhotoPagerSharpnessTest, APhotoStaysSharpWhenTheWindowGrows) {
    if (!runsAtRatio()) return;
    // Has to come before the pager opens, so that the first decode is made for the small window.
    root.resize(480, 400);
    const QString file = fineDetailFile();
    cache->putFile(QStringLiteral("m0::0"), file);
    auto *pager = ImageBubblePager::open(entries(1), 0, services);
    ASSERT_TRUE(pager);
    ASSERT_TRUE(test::waitUntil([&] { return pager->page() && pager->page()->state() == ZoomableImage::State::shown; }));

    root.resize(800, 720);
    const QSize fitted = kFileSize.scaled((QSizeF(root.size()) * root.devicePixelRatioF()).toSize(), Qt::KeepAspectRatio);
    // The page is already in the shown state from the small decode, so only the size of its image
    // tells that the new one has arrived: 800 x 401 at ratio 1, 1600 x 802 at ratio 2.
    EXPECT_TRUE(test::waitUntil([&] { return pager->page()->image().size() == fitted; }))
        << "decoded " << pager->page()->image().width() << " x " << pager->page()->image().height();
    expectDrawnAsSharpAsTheFile(file, QStringLiteral("photo_pager_fine_detail_grown_ratio_%1").arg(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(PixelRatios, PhotoPagerSharpnessTest, ::testing::Values(1, 2));

TEST_F(PhotoPagerTest, TheButtonsAndATapOpenTheSaveSheetOfThePageOnScreenAndCloseCloses) {
    auto *pager = open(entries(3), 2);
    bool closed = false;
    pager->onClose = [&closed] { closed = true; };
    auto *save = pager->findChild<QToolButton *>(QStringLiteral("pagerSaveShare"));
    ASSERT_TRUE(save);
    EXPECT_EQ(save->toolTip(), QStringLiteral("Save / share"));
    save->click();
    // Stops the test here if nothing opened, before the last overlay of an empty list is read.
    ASSERT_TRUE(test::topDialogContent(host) || !host.overlays().isEmpty());
    EXPECT_EQ(host.overlays().constLast()->kind(), Overlay::Kind::bottomSheet);
    // Closes the sheet, so that the one found after the tap below can only be the tap's.
    host.back();

    test::click(pager->page(), QPoint(400, 300));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_FALSE(host.overlays().isEmpty());
    EXPECT_EQ(host.overlays().constLast()->kind(), Overlay::Kind::bottomSheet);
    host.back();

    pager->findChild<QToolButton *>(QStringLiteral("pagerClose"))->click();
    EXPECT_TRUE(closed);
    // Cleared so that Escape has to set it again. The handler only records the call, which leaves
    // the pager in place to receive the key.
    closed = false;
    test::pressKey(pager, Qt::Key_Escape);
    EXPECT_TRUE(closed);
}

TEST_F(PhotoPagerTest, InTheGalleryATapClosesADoubleClickDoesNotZoomAndPagesTurnWhileZoomed) {
    auto *pager = open(entries(3), 0, ImageBubblePager::Mode::gallery);
    bool closed = false;
    pager->onClose = [&closed] { closed = true; };
    EXPECT_FALSE(pager->findChild<QToolButton *>(QStringLiteral("pagerSaveShare")));
    QTest::mouseDClick(pager->page(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_TRUE(pager->page()->transform().isIdentity());
    pinch(pager->page(), {0.5}, QPointF(100, 100));
    EXPECT_TRUE(pager->isZoomed());
    // In chat mode the same call is refused while the page is zoomed.
    EXPECT_TRUE(pager->turnTo(1));
    // Whatever the double click above did to the flag is wiped out, so only the single tap below
    // can set it.
    closed = false;
    test::click(pager->page(), QPoint(400, 300));
    EXPECT_TRUE(closed);
}

TEST_F(PhotoPagerTest, ShownOverTheWindowBackClosesIt) {
    auto *pager = ImageBubblePager::open(entries(2), 1, services);
    ASSERT_TRUE(pager);
    ASSERT_EQ(host.overlays().size(), 1);
    EXPECT_EQ(host.overlays()[0]->kind(), Overlay::Kind::fullWindow);
    EXPECT_EQ(host.overlays()[0]->geometry(), root.rect());
    // True says that there was an overlay to close.
    EXPECT_TRUE(host.back());
    EXPECT_TRUE(host.overlays().isEmpty());
    // With no photos nothing is opened and the result is null, so callers have to check it.
    EXPECT_FALSE(ImageBubblePager::open({}, 0, services));
}

} // namespace
} // namespace velorin
