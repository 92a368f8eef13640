/*
 * Drives a MediaGalleryDialog over generated chat messages and checks how its tiles are batched,
 * placed, decoded, selected and deleted, and how photos and videos open from it. Messages become
 * entries, a message's photos before its videos, each with its own cache key; files put in the
 * fake cache under those keys become the pictures. Tests of one fixed list use the fixture's
 * open(), while those of paging use the dialog's static open() with a source of older pages made
 * from the same history. Decoding, page reads and deletion end later than the call that starts
 * them, so tests turn the event loop or wait on a condition before they look.
 */
#include "core/config/server_endpoint.h"
#include "data/repository/room_message_queries.h"
#include "data/services/url_image_loader.h"
#include "support/fakes/fake_media_cache.h"
#include "support/held_decodes.h"
#include "support/overlay_fixture.h"
#include "support/screenshot.h"
#include "support/shown_overlays.h"
#include "support/wait_for.h"
#include "ui/chat/viewers/full_screen_video_viewer.h"
#include "ui/chat/viewers/gallery_item.h"
#include "ui/chat/viewers/image_bubble_pager.h"
#include "ui/chat/viewers/media_entry.h"
#include "ui/chat/viewers/media_gallery_dialog.h"
#include "ui/chat/viewers/zoomable_image.h"
#include "ui/components/overlay.h"
#include "ui/theme/theme_constants.h"

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QFuture>
#include <QPromise>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <functional>

namespace velorin {
namespace {

using namespace std::chrono_literals;

const QDateTime kMonday(QDate(2026, 12, 14), QTime(10, 0));

// `images` and `videos` each hold one or more URLs separated by commas, and std::nullopt means the
// message has none of that kind. Messages made without a time all share kMonday.
Message mediaMessage(const QString &id, std::optional<QString> images, std::optional<QString> videos,
                     QDateTime at = kMonday) {
    Message message;
    message.id = id;
    message.imageUrl = std::move(images);
    message.videoUrl = std::move(videos);
    message.timestamp = at;
    return message;
}

// The messages are a minute apart, going back from 10:00. Even the 300 used below reach back only
// 299 minutes, to 05:01, so they all fall on one day and under one heading.
QList<Message> photoMessages(int count) {
    QList<Message> messages;
    for (int i = 0; i < count; ++i)
        messages.append(mediaMessage(QStringLiteral("p%1").arg(i), QStringLiteral("https://chat.velorin.app/m/%1.jpg").arg(i),
                                     std::nullopt, kMonday.addSecs(-60 * i)));
    return messages;
}

// A chat's photo and video messages, newest first as the store answers
// them: a few a day, some sharing a millisecond, photos, videos, two photos
// and a photo with a video.
QList<Message> mediaHistory(int count) {
    QList<Message> messages;
    for (int i = 0; i < count; ++i) {
        const QString url = QStringLiteral("https://chat.velorin.app/m/%1").arg(i);
        // The remainder of i / 4 picks the kind: 0 is a photo, 1 a video, 2 two photos, 3 a photo
        // with a video. Four messages in a row thus give 1 + 1 + 2 + 2 = 6 entries.
        const bool photo = i % 4 != 1;
        const bool video = i % 4 == 1 || i % 4 == 3;
        // The id is padded to four digits so that ids compare as text in the order of their
        // numbers; unpadded, `m10` would sort before `m9`. In the time, `i % 5 / 4` is 1 only when
        // i % 5 is 4, which moves that message onto the time of the one before it: i = 3 and i = 4
        // both lie 9 hours before kMonday.
        messages.append(mediaMessage(QStringLiteral("m%1").arg(i, 4, 10, QLatin1Char('0')),
                                     photo ? std::optional<QString>(i % 4 == 2 ? url + QStringLiteral("a.jpg,") + url +
                                                                                     QStringLiteral("b.jpg")
                                                                               : url + QStringLiteral(".jpg"))
                                           : std::nullopt,
                                     video ? std::optional<QString>(url + QStringLiteral(".mp4")) : std::nullopt,
                                     kMonday.addSecs(-3 * 3600 * (i - i % 5 / 4))));
    }
    // The loop adds m0003 before m0004 although they share a time. Sorting by time and then id,
    // both descending, puts m0004 first, the same order that pageOf() uses for its cursor.
    std::sort(messages.begin(), messages.end(), [](const Message &a, const Message &b) {
        return std::pair(a.timestamp, a.id) > std::pair(b.timestamp, b.id);
    });
    return messages;
}

// The page of `newestFirst` the store answers: the `limit` newest strictly
// before `before`.
QCoro::Task<QList<Message>> pageOf(QList<Message> newestFirst, std::optional<MessageCursor> before, int limit) {
    // The parameters are taken by value because a coroutine keeps its own copies of them;
    // references could outlive what they refer to. When nothing is older than the cursor, the page
    // is empty.
    QList<Message> page;
    for (const Message &message : newestFirst) {
        if (page.size() == limit) break;
        // Time and id are compared together. With a cursor on m0004, m0003 has the same time but a
        // smaller id and still belongs to the next page; comparing times alone would drop it.
        const MessageCursor at = RoomMessageQueries::cursorOf(message);
        if (!before || std::pair(at.timestamp, at.id) < std::pair(before->timestamp, before->id)) page.append(message);
    }
    co_return page;
}

MediaGalleryDialog::MediaPages pagesOf(const QList<Message> &newestFirst) {
    // The list is captured by value, so the returned function stays usable after the caller's list
    // has gone.
    return [newestFirst](std::optional<MessageCursor> before, int limit) {
        return pageOf(newestFirst, std::move(before), limit);
    };
}

TEST(MediaEntries, AMessagesPhotosComeBeforeItsVideosWithTheirOwnKeys) {
    const QList<MediaEntry> entries =
        mediaEntriesOf({mediaMessage(QStringLiteral("id"), QStringLiteral("https://h/a,https://h/b"),
                                     QStringLiteral("https://h/v")),
                        mediaMessage(QStringLiteral("gif"), std::nullopt, std::nullopt)});
    QStringList keys;
    for (const MediaEntry &entry : entries) keys << entry.cacheKey();
    // Photos and videos are numbered apart, each from 0, and the `v` keeps their keys from
    // colliding. The second message has no media and adds no entry, which leaves three.
    EXPECT_EQ(keys, (QStringList{QStringLiteral("id::0"), QStringLiteral("id::1"), QStringLiteral("id::v0")}));
    EXPECT_TRUE(entries[2].isVideo);
}

TEST(MediaEntries, ATilesSideDependsOnlyOnItsKey) {
    int left = 0;
    for (int i = 0; i < 40; ++i) {
        const QString key = QStringLiteral("m%1::0").arg(i);
        // Two calls with one key have to agree. The count below then rules out a function that
        // gives one answer for all 40 keys.
        EXPECT_EQ(GalleryItem::startsOnTheLeft(key), GalleryItem::startsOnTheLeft(key));
        left += GalleryItem::startsOnTheLeft(key) ? 1 : 0;
    }
    // Both sides occur.
    EXPECT_GT(left, 0);
    EXPECT_LT(left, 40);
}

// Shared setup for the gallery tests, with a window of fixed size so that the number of rows in
// view does not vary.
class MediaGalleryTest : public test::OverlayFixture {
protected:
    MediaGalleryTest() : OverlayFixture(QSize(420, 720)) {}

    void SetUp() override {
        OverlayFixture::SetUp();
        services.mediaCache = cache;
        // The loader works on the same fake cache the tests fill, so a key with a file there
        // yields a picture, and a request for one without shows up in `downloads`.
        services.images = std::make_shared<UrlImageLoader>(cache, ServerEndpoint::production());
        services.overlays = &host;
        services.typography = &typo();
    }

    // The short entrance and the 0 ms press delay are set before show(), so they hold from the
    // first frame. Tests that replace a service, such as the strings or the decoder, do so before
    // they call this. `root` owns the dialog.
    MediaGalleryDialog *open(const QList<Message> &messages) {
        auto *gallery = new MediaGalleryDialog(messages, services, &root);
        gallery->setEntranceDuration(1ms);
        gallery->setGeometry(root.rect());
        gallery->setLongPressDelay(0ms);
        gallery->show();
        QCoreApplication::processEvents();
        return gallery;
    }

    // The picture is one flat colour, and the callers name it .png, which is lossless, so a test
    // can compare a drawn pixel with the exact colour it asked for.
    QString photoFile(const QString &name, QColor colour) {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = tempPath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    static void longPress(QWidget *tile) {
        test::mousePress(tile, QPoint(10, 10));
        // Lets the 0 ms press timer fire while the button is still down; without it the release
        // would make this a click.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        test::mouseRelease(tile, QPoint(10, 10));
    }

    std::shared_ptr<test::FakeMediaCache> cache = std::make_shared<test::FakeMediaCache>();
    MediaViewerServices services;
};

TEST_F(MediaGalleryTest, TwentyOneTilesComeFirstAndTheRestWhenScrolledNearTheEnd) {
    const QStringList colours = {QStringLiteral("#e53935"), QStringLiteral("#43a047"), QStringLiteral("#1e88e5")};
    // Only the even tiles get a file: 0, 2 and so on up to 20. Tile 20 is the last of the first
    // batch, so it has a picture to wait for below.
    for (int i = 0; i < 22; i += 2)
        cache->putFile(QStringLiteral("p%1::0").arg(i), photoFile(QStringLiteral("%1.png").arg(i), QColor(colours[i % 3])));
    auto *gallery = open(photoMessages(22));
    ASSERT_TRUE(test::waitUntil([&] { return gallery->tiles()[20]->hasPicture(); }));
    EXPECT_EQ(gallery->title(), QStringLiteral("Media gallery (22)"));
    EXPECT_EQ(gallery->tiles().size(), 21);
    EXPECT_TRUE(gallery->showsMoreIndicator());
    EXPECT_EQ(gallery->dayHeadings(), QStringList{QStringLiteral("Monday, December 14, 2026")});
    test::saveScreenshot(&root, QStringLiteral("media_gallery"));

    QScrollBar *bar = gallery->scrollArea()->verticalScrollBar();
    // Guarantees that the positions computed below are not negative. A scroll bar clamps a
    // negative value to 0, and the test would no longer probe the threshold.
    ASSERT_GT(bar->maximum(), MediaGalleryDialog::kLoadMoreWithin);
    // One pixel outside the threshold adds nothing, and the next step, exactly on it, adds the
    // last tile. No events are processed in between: the tiles are added while the bar's value
    // changes.
    bar->setValue(bar->maximum() - MediaGalleryDialog::kLoadMoreWithin - 1);
    EXPECT_EQ(gallery->tiles().size(), 21);
    bar->setValue(bar->maximum() - MediaGalleryDialog::kLoadMoreWithin);
    EXPECT_EQ(gallery->tiles().size(), 22);
    EXPECT_FALSE(gallery->showsMoreIndicator());
}

// A long gallery scrolled through holds the pictures of the tiles near the
// view only, each decoded at its tile's size, and decodes them again when
// they come back into view.
TEST_F(MediaGalleryTest, OnlyTilesNearTheViewHoldTheirPicturesAtTheTilesSize) {
    // Larger than a tile, so a tile decoded at any other size shows.
    QImage camera(1600, 1200, QImage::Format_RGB32);
    camera.fill(QColor(QStringLiteral("#e53935")));
    const QString photo = tempPath(QStringLiteral("camera.png"));
    ASSERT_TRUE(camera.save(photo));
    const QList<Message> messages = photoMessages(300);
    // Each message has its own key but all share one file, so 300 pictures are decoded while only
    // one large image is written.
    for (const Message &message : messages) cache->putFile(message.id + QStringLiteral("::0"), photo);
    auto *gallery = open(messages);
    // The pictures are decoded on pool threads, whose pace a count of loop
    // turns cannot follow.
    const auto settle = [](const std::function<bool()> &done) { test::waitUntil(done, std::chrono::seconds(30)); };
    const auto inView = [&](GalleryItem *tile) {
        // Tiles are placed in the coordinates of the scrolled content, so the visible part is the
        // viewport's size moved down by the bar's value.
        const QRect view(QPoint(0, gallery->scrollArea()->verticalScrollBar()->value()),
                         gallery->scrollArea()->viewport()->size());
        return tile->geometry().intersects(view);
    };
    const auto viewShowsPictures = [&] {
        // The tiles are fetched anew at each call because scrolling adds more. Tiles out of view
        // pass whether or not they hold a picture.
        const QList<GalleryItem *> tiles = gallery->tiles();
        return std::all_of(tiles.begin(), tiles.end(), [&](GalleryItem *tile) { return !inView(tile) || tile->hasPicture(); });
    };
    settle(viewShowsPictures);
    GalleryItem *first = gallery->tiles()[0];
    ASSERT_TRUE(first->hasPicture());
    // As sharp as the tile, and no full-size photo kept: the tile may have
    // been a few pixels wider before the scroll bar came.
    const QSize tile = first->size() * first->devicePixelRatioF();
    EXPECT_GE(first->picture().width(), tile.width());
    EXPECT_GE(first->picture().height(), tile.height());
    // A 1600 by 1200 photo scaled to cover a square tile would be 4/3 of the tile's width. The
    // limit of 11/10 therefore also demands that the picture be cut to the tile.
    EXPECT_LE(first->picture().width(), tile.width() * 11 / 10);

    // A jump to the end adds a batch of tiles, which moves the end further down, so the jump is
    // repeated until all 300 have one.
    QScrollBar *bar = gallery->scrollArea()->verticalScrollBar();
    while (gallery->tiles().size() < messages.size()) bar->setValue(bar->maximum());
    // The last batch moved the end once more; this brings the final tiles into view before the
    // wait.
    bar->setValue(bar->maximum());
    settle(viewShowsPictures);
    EXPECT_TRUE(viewShowsPictures());
    const QList<GalleryItem *> tiles = gallery->tiles();
    const auto holding = std::count_if(tiles.begin(), tiles.end(), [](GalleryItem *tile) { return tile->hasPicture(); });
    // Tile 0 held a picture at the start and is now far above the view, so it has to have let it
    // go. At most 99 of the 300 may hold one at this point.
    EXPECT_FALSE(first->hasPicture());
    EXPECT_LT(holding, messages.size() / 3) << "pictures far from the view were kept";

    bar->setValue(0);
    settle([&] { return first->hasPicture(); });
    EXPECT_TRUE(first->hasPicture());
}

// Each batch of tiles is placed after the last tile placed; the grid looks
// as it would placed whole: a day that goes on past the batch keeps its one
// heading and fills its part-filled row, and a new day starts its own.
TEST_F(MediaGalleryTest, TilesAddedByScrollingContinueTheGridAsIfPlacedWhole) {
    // Items 0 and 1 fall on Tuesday, 2 to 22 on Monday and 23 to 26 on Sunday. Only Monday's run
    // back a minute at a time; within the other days the times are equal.
    const auto heldOn = [](int i) { return i < 2 ? kMonday.addDays(1) : i < 23 ? kMonday.addSecs(-60 * i) : kMonday.addDays(-1); };
    QList<Message> messages;
    // Two on Tuesday, then Monday's 21 run past the first batch of 21 in
    // the middle of a row, then 4 on Sunday.
    for (int i = 0; i < 27; ++i)
        messages.append(mediaMessage(QStringLiteral("p%1").arg(i), QStringLiteral("https://chat.velorin.app/m/%1.jpg").arg(i),
                                     std::nullopt, heldOn(i)));
    auto *gallery = open(messages);
    QScrollBar *bar = gallery->scrollArea()->verticalScrollBar();
    // One jump is enough here, because only 6 of the 27 tiles are left after the first 21.
    bar->setValue(bar->maximum());
    ASSERT_EQ(gallery->tiles().size(), 27);
    EXPECT_EQ(gallery->dayHeadings(),
              (QStringList{QStringLiteral("Tuesday, December 15, 2026"), QStringLiteral("Monday, December 14, 2026"),
                           QStringLiteral("Sunday, December 13, 2026")}));
    const QList<GalleryItem *> tiles = gallery->tiles();
    const QList<QLabel *> headings = gallery->findChildren<QLabel *>(QStringLiteral("mediaGalleryDay"));
    // `start` has to begin the text of a heading that is shown, since the result of the search is
    // used directly.
    const auto heading = [&headings](const QString &start) {
        return *std::find_if(headings.begin(), headings.end(), [&](QLabel *label) { return label->text().startsWith(start); });
    };
    const int side = tiles[0]->width();
    const int step = side + MediaGalleryDialog::kSpacing;
    // Monday's seventh row holds tile 20 of the first batch and the first
    // two of the next.
    const int seventhRow = tiles[2]->y() + 6 * step;
    EXPECT_EQ(tiles[20]->geometry(), QRect(tiles[2]->x(), seventhRow, side, side));
    EXPECT_EQ(tiles[21]->geometry(), QRect(tiles[3]->x(), seventhRow, side, side));
    EXPECT_EQ(tiles[22]->geometry(), QRect(tiles[4]->x(), seventhRow, side, side));
    // Sunday comes under its heading, below Monday's last row.
    const QLabel *sunday = heading(QStringLiteral("Sunday"));
    EXPECT_GT(sunday->y(), tiles[22]->geometry().bottom());
    // The gap between Sunday's heading and its first tile is measured against Monday's, so no
    // pixel distance is fixed here, and the tile starts in the first column again.
    EXPECT_EQ(tiles[23]->geometry(),
              QRect(tiles[2]->x(), sunday->y() + tiles[2]->y() - heading(QStringLiteral("Monday"))->y(), side, side));

    // Placed whole at another width and back, every tile stays where it was.
    QList<QRect> places;
    // Records the places that came from two separate batches. The change of width makes the grid
    // place all tiles in one go, and the return to the old width makes the two results comparable.
    for (GalleryItem *tile : tiles) places << tile->geometry();
    root.resize(root.width() + 90, root.height());
    gallery->setGeometry(root.rect());
    QCoreApplication::processEvents();
    root.resize(root.width() - 90, root.height());
    gallery->setGeometry(root.rect());
    QCoreApplication::processEvents();
    for (int i = 0; i < tiles.size(); ++i) EXPECT_EQ(tiles[i]->geometry(), places[i]) << "tile " << i;
}

// A tile shows the near black of a tile still loading, its picture once it
// has come, and near black again when it lets the picture go; its corners
// stay round and clear in each.
TEST_F(MediaGalleryTest, ATileShowsWhatItHoldsWithRoundCorners) {
    cache->putFile(QStringLiteral("p0::0"), photoFile(QStringLiteral("red.png"), QColor(QStringLiteral("#e53935"))));
    auto *gallery = open(photoMessages(1));
    GalleryItem *tile = gallery->tiles()[0];
    // Drawn over nothing, so that the corners show clear.
    const auto shown = [tile] {
        QImage image(tile->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Passing DrawChildren alone leaves out the window background, so pixels the tile does not
        // paint stay transparent.
        tile->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    // QColor built from a pixel value ignores its alpha and counts as opaque. That suits the
    // middle of the tile; the corners are checked with qAlpha() on the raw pixel instead.
    const auto middle = [](const QImage &image) { return QColor(image.pixel(image.width() / 2, image.height() / 2)); };
    const QColor red(QStringLiteral("#e53935"));
    // The picture comes from a pool thread; the entrance ends meanwhile.
    ASSERT_TRUE(test::waitUntil([&] { return middle(shown()) == red; }, std::chrono::seconds(30))) << "the picture never showed";
    const QImage loaded = shown();
    EXPECT_EQ(qAlpha(loaded.pixel(0, 0)), 0) << "the corner is not round";
    EXPECT_EQ(qAlpha(loaded.pixel(loaded.width() - 1, loaded.height() - 1)), 0) << "the corner is not round";
    // The middle of the top row still has the picture's colour, so the rounding takes away the
    // corners and not the whole edge.
    EXPECT_EQ(QColor(loaded.pixel(loaded.width() / 2, 0)), red) << "the edge was cut";

    tile->setPictureWanted(false);
    // Drawn at once, without a wait: letting the picture go takes effect within the call, while
    // getting it back needs a new decode and so a wait.
    const QImage letGo = shown();
    EXPECT_EQ(middle(letGo), QColor::fromRgba(kNearBlack)) << "the picture let go still shows";
    EXPECT_EQ(qAlpha(letGo.pixel(0, 0)), 0);

    tile->setPictureWanted(true);
    EXPECT_TRUE(test::waitUntil([&] { return middle(shown()) == red; }, std::chrono::seconds(30)));
}

// Opened on its first page with the older pages read behind it, the gallery
// shows what it shows opened on all of the chat's media at once: the same
// entries in the same order, the same count, the same days and places.
TEST_F(MediaGalleryTest, PagedItShowsWhatItShowsReadWhole) {
    // The sizes sit around the page limits: a first page that is not full, one that is full with
    // nothing older behind it, and a history that leaves two older pages and 7 messages more.
    const struct {
        const char *name;
        int messages;
    } cases[] = {
        {"fewer than a page", MediaGalleryDialog::kFirstPage - 1},
        {"exactly a page", MediaGalleryDialog::kFirstPage},
        {"many pages", MediaGalleryDialog::kFirstPage + 2 * MediaGalleryDialog::kOlderPage + 7},
    };
    // Scrolls until each entry has a tile, then writes each as key@x,y. Comparing two such lists
    // checks order and place together, and a mismatch names the tile.
    const auto scrolledToTheEnd = [](MediaGalleryDialog *gallery) {
        QScrollBar *bar = gallery->scrollArea()->verticalScrollBar();
        while (gallery->tiles().size() < gallery->entries().size()) bar->setValue(bar->maximum());
        QStringList places;
        for (GalleryItem *tile : gallery->tiles())
            places << tile->entry().cacheKey() + QLatin1Char('@') + QString::number(tile->x()) + QLatin1Char(',') +
                          QString::number(tile->y());
        return places;
    };
    for (const auto &each : cases) {
        const QList<Message> messages = mediaHistory(each.messages);
        // mid() answers the whole list when it is shorter than a page. The page source is given
        // the full history and finds the older part by the cursor.
        auto *paged = MediaGalleryDialog::open(messages.mid(0, MediaGalleryDialog::kFirstPage), services, pagesOf(messages));
        ASSERT_TRUE(test::waitUntil([&] { return !paged->isReadingOlder(); })) << each.name;
        // Opened without a page source, so it shows just the messages it is given, which here are
        // all of them.
        auto *whole = MediaGalleryDialog::open(messages, services);
        QCoreApplication::processEvents();
        EXPECT_EQ(paged->title(), whole->title()) << each.name;
        // Counts against the messages themselves, so that two galleries missing the same entries
        // would not pass as equal.
        EXPECT_EQ(paged->entries().size(), mediaEntriesOf(messages).size()) << each.name;
        EXPECT_EQ(scrolledToTheEnd(paged), scrolledToTheEnd(whole)) << each.name;
        EXPECT_EQ(paged->dayHeadings(), whole->dayHeadings()) << each.name;
        // With a single day the comparison of headings would say little about grouping across
        // pages.
        EXPECT_GT(paged->dayHeadings().size(), 1) << each.name;
        EXPECT_FALSE(paged->showsMoreIndicator()) << each.name;
        paged->onClose();
        whole->onClose();
        QCoreApplication::processEvents();
        // processEvents() does not destroy objects waiting in deleteLater(). Sending their events
        // here clears closed dialogs away before the next case opens its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// While older pages are read the spinner turns under the last tile, and the
// tiles asked for by scrolling to the end before their page came are added
// when it comes.
TEST_F(MediaGalleryTest, TilesScrolledToBeforeTheirPageCameAreAddedWhenItComes) {
    const QList<Message> messages = mediaHistory(MediaGalleryDialog::kFirstPage + 40);
    const QList<Message> firstPage = messages.mid(0, MediaGalleryDialog::kFirstPage);
    QPromise<QList<Message>> older;
    // The promise is started but not finished, so the read of older pages stays open until the
    // test supplies the result.
    older.start();
    std::optional<MessageCursor> askedBefore;
    // Turns the future into the kind of task the gallery awaits. The lambda captures nothing, and
    // the future is a parameter, so the coroutine depends on no object outside its own frame.
    const auto given = [](QFuture<QList<Message>> page) -> QCoro::Task<QList<Message>> {
        auto messages = co_await page;
        co_return messages;
    };
    MediaGalleryDialog::MediaPages pages = [&](std::optional<MessageCursor> before, int) {
        askedBefore = before;
        return given(older.future());
    };
    auto *gallery = MediaGalleryDialog::open(firstPage, services, pages);
    QCoreApplication::processEvents();
    // The cursor is that of the last message already shown, and a page starts strictly after it,
    // so that message is not read twice.
    EXPECT_EQ(askedBefore, std::optional(RoomMessageQueries::cursorOf(firstPage.last())));
    EXPECT_TRUE(gallery->isReadingOlder());
    // Counted in entries and not in messages, because a message with two photos, or a photo and a
    // video, gives two tiles.
    const qsizetype firstEntries = mediaEntriesOf(firstPage).size();
    EXPECT_EQ(gallery->title(), QStringLiteral("Media gallery (%1)").arg(firstEntries));
    QScrollBar *bar = gallery->scrollArea()->verticalScrollBar();
    // Five jumps are enough to place all entries of the first page. The further request for tiles
    // then has nothing to use until the older page comes.
    for (int step = 0; step < 5; ++step) bar->setValue(bar->maximum());
    EXPECT_EQ(gallery->tiles().size(), firstEntries);
    EXPECT_TRUE(gallery->showsMoreIndicator()) << "nothing shows that more is coming";

    older.addResult(messages.mid(MediaGalleryDialog::kFirstPage));
    older.finish();
    ASSERT_TRUE(test::waitUntil([&] { return !gallery->isReadingOlder(); }));
    // The bar has not been moved since the page arrived, so the extra tiles can only come from the
    // earlier scrolling.
    EXPECT_GT(gallery->tiles().size(), firstEntries) << "the tiles scrolled to did not come with their page";
    EXPECT_EQ(gallery->title(), QStringLiteral("Media gallery (%1)").arg(mediaEntriesOf(messages).size()));
    while (gallery->tiles().size() < gallery->entries().size()) bar->setValue(bar->maximum());
    EXPECT_FALSE(gallery->showsMoreIndicator());
}

TEST_F(MediaGalleryTest, TilesThatFitWithoutScrollingAddNone) {
    // At 420 pixels wide with three tiles to a row, a tile is at most 140 high, so seven rows need
    // under 1000 of the 2400 pixels. With nothing to scroll, the other 9 photos stay without tiles
    // while the window has this size.
    root.resize(420, 2400);
    auto *gallery = open(photoMessages(30));
    EXPECT_EQ(gallery->tiles().size(), 21);
    EXPECT_EQ(gallery->scrollArea()->verticalScrollBar()->maximum(), 0);
}

TEST_F(MediaGalleryTest, DaysAreGroupedUnderTheirLongDateInTheUiLanguage) {
    // Has to be set before open(), which hands the services to the dialog. Both the headings and
    // the title follow this language.
    services.strings = AppLocalizationsCs();
    auto *gallery = open({mediaMessage(QStringLiteral("a"), QStringLiteral("https://chat.velorin.app/a"), std::nullopt,
                                       kMonday),
                          mediaMessage(QStringLiteral("b"), QStringLiteral("https://chat.velorin.app/b"), std::nullopt,
                                       kMonday.addDays(-3))});
    EXPECT_EQ(gallery->dayHeadings(),
              (QStringList{QStringLiteral("pondělí 14. prosince 2026"), QStringLiteral("pátek 11. prosince 2026")}));
    EXPECT_EQ(gallery->title(), QStringLiteral("Galerie médií (2)"));
}

TEST_F(MediaGalleryTest, APhotoOpensThePagerAtItsPlaceAmongThePhotosOnly) {
    auto *gallery = open({mediaMessage(QStringLiteral("new"), std::nullopt, QStringLiteral("https://chat.velorin.app/v")),
                          mediaMessage(QStringLiteral("old"), QStringLiteral("https://chat.velorin.app/a,https://chat.velorin.app/b"),
                                       QStringLiteral("https://chat.velorin.app/w"))});
    ASSERT_EQ(gallery->tiles().size(), 4);
    // Tiles: new::v0, old::0, old::1, old::v0.
    test::click(gallery->tiles()[2], QPoint(10, 10));
    ASSERT_TRUE(gallery->photoPager());
    // The tapped tile is third in the grid but second among the photos, as the video before it is
    // not counted. Counting tiles would give 3.
    EXPECT_EQ(gallery->photoPager()->counterText(), QStringLiteral("2 / 2"));
    test::saveScreenshot(&root, QStringLiteral("media_gallery_pager"));
    // A tap on the photo closes the pager.
    test::click(gallery->photoPager()->page(), QPoint(100, 100));
    QCoreApplication::processEvents();
    // The closed pager is destroyed only when its deferred deletion is delivered, which
    // processEvents() leaves undone; after that photoPager() answers null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(gallery->photoPager());

    test::click(gallery->tiles()[0], QPoint(10, 10));
    ASSERT_TRUE(gallery->videoViewer());
    EXPECT_EQ(gallery->videoViewer()->cacheKey(), QStringLiteral("new::v0"));
}

// Videos come before many photos in the grid: whichever photo is tapped,
// the pager opens on that photo, its counter giving its place among the
// photos alone.
TEST_F(MediaGalleryTest, EveryPhotoOpensThePagerOnItselfWhateverVideosComeBeforeIt) {
    // Twelve messages give 12 photos and 6 videos. These 18 entries fit in the first batch of 21,
    // so each photo has a tile without scrolling.
    auto *gallery = open(mediaHistory(12));
    int photos = 0;
    for (const MediaEntry &entry : gallery->entries()) photos += entry.isVideo ? 0 : 1;
    int place = 0;
    for (GalleryItem *tile : gallery->tiles()) {
        if (tile->entry().isVideo) continue;
        ++place;
        SCOPED_TRACE(tile->entry().cacheKey().toStdString());
        test::click(tile, QPoint(10, 10));
        // The pagers are not closed between taps, so photoPager() has to answer the one opened
        // last.
        ImageBubblePager *pager = gallery->photoPager();
        ASSERT_TRUE(pager);
        // value() gives an empty entry for a page out of range, so a wrong page fails the
        // comparison and does not end the run.
        EXPECT_EQ(pager->photos().value(pager->currentPage()).cacheKey().toStdString(),
                  tile->entry().cacheKey().toStdString());
        EXPECT_EQ(pager->counterText().toStdString(), QStringLiteral("%1 / %2").arg(place).arg(photos).toStdString());
    }
    EXPECT_EQ(place, photos);
}

TEST_F(MediaGalleryTest, ALongPressSelectsAndTheCloseButtonOnlyClearsTheSelection) {
    auto *gallery = open(photoMessages(3));
    bool closed = false;
    // Replaces the closing of the dialog with a flag, so the test can tell a press that clears the
    // selection from one that closes.
    gallery->onClose = [&closed] { closed = true; };
    longPress(gallery->tiles()[1]);
    EXPECT_EQ(gallery->title(), QStringLiteral("Selected: 1"));
    EXPECT_TRUE(gallery->tiles()[1]->isSelected());
    EXPECT_TRUE(gallery->findChild<QToolButton *>(QStringLiteral("mediaGalleryDelete"))->isVisibleTo(gallery));
    // A tap in selection mode toggles; the last one off ends the mode.
    test::click(gallery->tiles()[1], QPoint(10, 10));
    EXPECT_FALSE(gallery->isSelecting());
    EXPECT_EQ(gallery->title(), QStringLiteral("Media gallery (3)"));

    longPress(gallery->tiles()[0]);
    gallery->findChild<QToolButton *>(QStringLiteral("mediaGalleryClose"))->click();
    EXPECT_FALSE(gallery->isSelecting());
    EXPECT_FALSE(closed);
    gallery->findChild<QToolButton *>(QStringLiteral("mediaGalleryClose"))->click();
    EXPECT_TRUE(closed);
}

TEST_F(MediaGalleryTest, DeletingTwoEvictsBothInOrderTellsItAndTheTilesStayLoadingFromTheirUrls) {
    cache->putFile(QStringLiteral("p0::0"), photoFile(QStringLiteral("a.png"), Qt::red));
    cache->putFile(QStringLiteral("p2::0"), photoFile(QStringLiteral("b.png"), Qt::blue));
    auto *gallery = open(photoMessages(3));
    longPress(gallery->tiles()[2]);
    longPress(gallery->tiles()[0]);
    test::saveScreenshot(&root, QStringLiteral("media_gallery_selected"));
    auto deletion = gallery->deleteSelected();
    QCoreApplication::processEvents();
    QWidget *dialog = test::topDialogContent(host);
    ASSERT_TRUE(dialog);
    auto labels = dialog->findChildren<QLabel *>();
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels[0]->text(), QStringLiteral("Delete 2 files?"));
    ASSERT_TRUE(test::pressDialogButton(host, QStringLiteral("Delete")));
    test::waitFor(std::move(deletion));
    // The keys are evicted in the order they were selected, p2 before p0, and not in the order of
    // the grid.
    EXPECT_EQ(cache->evictedKeys, (QStringList{QStringLiteral("p2::0"), QStringLiteral("p0::0")}));
    EXPECT_EQ(test::shownNotice(host), QStringLiteral("Deleted 2 files"));
    EXPECT_FALSE(gallery->isSelecting());
    EXPECT_EQ(gallery->tiles().size(), 3);
    // The fake cache keeps its files: the evicted ones are gone from it by hand.
    cache->files.clear();
    // p1 never had a file, so a download for it may already be listed. Clearing the list makes the
    // single entry expected below the one from reload().
    cache->downloads.clear();
    gallery->tiles()[0]->reload();
    QCoreApplication::processEvents();
    ASSERT_EQ(cache->downloads.size(), 1);
    EXPECT_EQ(cache->downloads[0].url, QStringLiteral("https://chat.velorin.app/m/0.jpg"));
}

// An eviction that fails ends the deletion there: what came before it is
// gone, and nothing says "deleted" nor clears the selection.
TEST_F(MediaGalleryTest, ADeletionThatFailsForOneFileTellsNothingAndKeepsTheSelection) {
    // Selected in the order 2, 0, 1, so the failing p0 stands in the middle: p2 is evicted before
    // it, and p1 is not reached.
    auto *gallery = open(photoMessages(3));
    longPress(gallery->tiles()[2]);
    longPress(gallery->tiles()[0]);
    longPress(gallery->tiles()[1]);
    cache->failingEvictions = {QStringLiteral("p0::0")};
    auto deletion = gallery->deleteSelected();
    QCoreApplication::processEvents();
    ASSERT_TRUE(test::pressDialogButton(host, QStringLiteral("Delete")));
    test::waitFor(std::move(deletion));
    EXPECT_EQ(cache->evictedKeys, QStringList{QStringLiteral("p2::0")});
    EXPECT_EQ(test::shownNotice(host), QString());
    EXPECT_TRUE(gallery->isSelecting());
    EXPECT_EQ(gallery->title(), QStringLiteral("Selected: 3"));
    // Even tile 2, whose file was evicted, stays selected.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(gallery->tiles()[i]->isSelected()) << i;
}

TEST_F(MediaGalleryTest, CancellingTheQuestionDeletesNothing) {
    auto *gallery = open(photoMessages(2));
    longPress(gallery->tiles()[0]);
    auto deletion = gallery->deleteSelected();
    QCoreApplication::processEvents();
    ASSERT_TRUE(test::pressDialogButton(host, QStringLiteral("Cancel")));
    // The task ends after Cancel as well, so waiting for it shows that the refusal is complete
    // before the cache is checked.
    test::waitFor(std::move(deletion));
    EXPECT_TRUE(cache->evictedKeys.isEmpty());
    EXPECT_TRUE(gallery->isSelecting());
}

TEST_F(MediaGalleryTest, NoMediaSaysSo) {
    auto *gallery = open({});
    auto *empty = gallery->findChild<QLabel *>(QStringLiteral("mediaGalleryEmpty"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isVisibleTo(gallery));
    EXPECT_EQ(empty->text(), QStringLiteral("No media available"));
}

// A tile whose decode has not ended shows the near black of a tile loading,
// and its picture once the decode hands it back. The tiles in view are
// decoded first; those ahead only once the view's are done.
TEST_F(MediaGalleryTest, ATileScrolledIntoViewBeforeItsDecodeEndsShowsNearBlackUntilItEnds) {
    // Holds decodes back until endAll(), so the state between asking and getting a picture can be
    // looked at for as long as the test needs.
    test::HeldDecodes decodes;
    services.photoDecoder = decodes.decoder();
    const QString red = photoFile(QStringLiteral("red.png"), QColor(QStringLiteral("#e53935")));
    const QList<Message> messages = photoMessages(60);
    for (const Message &message : messages) cache->putFile(message.id + QStringLiteral("::0"), red);
    auto *gallery = open(messages);
    QScrollBar *bar = gallery->scrollArea()->verticalScrollBar();
    // Collects the tiles that cross the visible part of the content, including those only partly
    // in view.
    const auto inView = [&] {
        const QRect view(QPoint(0, bar->value()), gallery->scrollArea()->viewport()->size());
        QList<GalleryItem *> shown;
        for (GalleryItem *tile : gallery->tiles())
            if (tile->geometry().intersects(view)) shown << tile;
        return shown;
    };
    const auto middle = [](GalleryItem *tile) {
        QImage image(tile->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        tile->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return QColor(image.pixel(image.width() / 2, image.height() / 2));
    };
    // Waits until each given tile shows the colour in its middle. An empty list would pass at
    // once, so the callers first assert that there are tiles.
    const auto showAll = [&](const QList<GalleryItem *> &tiles, QColor colour) {
        return test::waitUntil([&] {
            return std::all_of(tiles.begin(), tiles.end(), [&](GalleryItem *tile) { return middle(tile) == colour; });
        });
    };
    const QList<GalleryItem *> firstScreen = inView();
    ASSERT_FALSE(firstScreen.isEmpty());
    // Equal counts mean that only the view's tiles have been asked for while their decodes are
    // held.
    EXPECT_EQ(decodes.asked(), firstScreen.size()) << "tiles out of view were decoded beside the view's";
    EXPECT_TRUE(showAll(firstScreen, QColor::fromRgba(kNearBlack))) << "a tile still decoding did not show near black";

    decodes.endAll();
    EXPECT_TRUE(showAll(firstScreen, QColor(QStringLiteral("#e53935"))));
    // Ending the view's decodes is what lets the tiles ahead be asked for, so the count has to
    // have grown without any scrolling.
    const qsizetype afterFirstScreen = decodes.asked();
    EXPECT_GT(afterFirstScreen, firstScreen.size()) << "nothing ahead of the view was decoded";

    // The next screen scrolls in while its decodes are held.
    bar->setValue(bar->value() + gallery->scrollArea()->viewport()->height());
    QList<GalleryItem *> scrolledIn;
    // Leaves out tiles that were already partly in view before the scroll, since those show their
    // picture.
    for (GalleryItem *tile : inView())
        if (!firstScreen.contains(tile)) scrolledIn << tile;
    ASSERT_FALSE(scrolledIn.isEmpty());
    EXPECT_TRUE(showAll(scrolledIn, QColor::fromRgba(kNearBlack)));
    decodes.endAll();
    EXPECT_TRUE(showAll(scrolledIn, QColor(QStringLiteral("#e53935")))) << "a decode that ended was not painted";
    // `decodes` is local to this test, while `root` would keep the gallery until after the test
    // body. Deleting it here ends its use of the decoder first.
    delete gallery;
}

TEST_F(MediaGalleryTest, VideoTilesAskTheSharedExtractorForStillsAndHoldNoPlayer) {
    QStringList asked;
    // Answers a small still at once and notes what was asked as key=source. It appends to a local
    // list by reference, so it must not be called after the test body.
    services.videoStill = [&asked](QString source, QString key) -> QCoro::Task<std::optional<QImage>> {
        asked << key + QLatin1Char('=') + source;
        QImage still(32, 32, QImage::Format_RGB32);
        still.fill(Qt::yellow);
        co_return still;
    };
    cache->putFile(QStringLiteral("a::v0"), QStringLiteral("/cache/a.mp4"));
    auto *gallery = open({mediaMessage(QStringLiteral("a"), std::nullopt, QStringLiteral("https://chat.velorin.app/a.mp4")),
                          mediaMessage(QStringLiteral("b"), std::nullopt, QStringLiteral("https://chat.velorin.app/b.mp4"))});
    QCoreApplication::processEvents();
    // The source depends on the cache: `a` has a file, so its path is passed on, while `b` has
    // none and is asked for by its URL.
    EXPECT_EQ(asked, (QStringList{QStringLiteral("a::v0=/cache/a.mp4"),
                                  QStringLiteral("b::v0=https://chat.velorin.app/b.mp4")}));
    EXPECT_TRUE(gallery->tiles()[0]->hasPicture());
    const QList<QObject *> objects = gallery->findChildren<QObject *>();
    // Looks through the whole tree of child objects by class name, so the test needs no multimedia
    // header.
    EXPECT_TRUE(std::none_of(objects.begin(), objects.end(), [](QObject *object) {
        return QByteArray(object->metaObject()->className()) == "QMediaPlayer";
    }));
}

} // namespace
} // namespace velorin
