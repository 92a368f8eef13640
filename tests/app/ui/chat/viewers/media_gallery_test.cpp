#include "core/config/server_endpoint.h"
#include "data/services/url_image_loader.h"
#include "support/fakes/fake_media_cache.h"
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
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace velorin {
namespace {

using namespace std::chrono_literals;

const QDateTime kMonday(QDate(2026, 12, 14), QTime(10, 0));

Message mediaMessage(const QString &id, std::optional<QString> images, std::optional<QString> videos,
                     QDateTime at = kMonday) {
    Message message;
    message.id = id;
    message.imageUrl = std::move(images);
    message.videoUrl = std::move(videos);
    message.timestamp = at;
    return message;
}

QList<Message> photoMessages(int count) {
    QList<Message> messages;
    for (int i = 0; i < count; ++i)
        messages.append(mediaMessage(QStringLiteral("p%1").arg(i), QStringLiteral("https://chat.velorin.app/m/%1.jpg").arg(i),
                                     std::nullopt, kMonday.addSecs(-60 * i)));
    return messages;
}

TEST(MediaEntries, AMessagesPhotosComeBeforeItsVideosWithTheirOwnKeys) {
    const QList<MediaEntry> entries =
        mediaEntriesOf({mediaMessage(QStringLiteral("id"), QStringLiteral("https://h/a,https://h/b"),
                                     QStringLiteral("https://h/v")),
                        mediaMessage(QStringLiteral("gif"), std::nullopt, std::nullopt)});
    QStringList keys;
    for (const MediaEntry &entry : entries) keys << entry.cacheKey();
    EXPECT_EQ(keys, (QStringList{QStringLiteral("id::0"), QStringLiteral("id::1"), QStringLiteral("id::v0")}));
    EXPECT_TRUE(entries[2].isVideo);
}

TEST(MediaEntries, ATilesSideDependsOnlyOnItsKey) {
    int left = 0;
    for (int i = 0; i < 40; ++i) {
        const QString key = QStringLiteral("m%1::0").arg(i);
        EXPECT_EQ(GalleryItem::startsOnTheLeft(key), GalleryItem::startsOnTheLeft(key));
        left += GalleryItem::startsOnTheLeft(key) ? 1 : 0;
    }
    // Both sides occur.
    EXPECT_GT(left, 0);
    EXPECT_LT(left, 40);
}

class MediaGalleryTest : public test::OverlayFixture {
protected:
    MediaGalleryTest() : OverlayFixture(QSize(420, 720)) {}

    void SetUp() override {
        OverlayFixture::SetUp();
        services.mediaCache = cache;
        services.images = std::make_shared<UrlImageLoader>(cache, ServerEndpoint::production());
        services.overlays = &host;
        services.typography = &typo();
    }

    MediaGalleryDialog *open(const QList<Message> &messages) {
        auto *gallery = new MediaGalleryDialog(messages, services, &root);
        gallery->setEntranceDuration(1ms);
        gallery->setGeometry(root.rect());
        gallery->setLongPressDelay(0ms);
        gallery->show();
        QCoreApplication::processEvents();
        return gallery;
    }

    QString photoFile(const QString &name, QColor colour) {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = tempPath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    static void longPress(QWidget *tile) {
        test::mousePress(tile, QPoint(10, 10));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        test::mouseRelease(tile, QPoint(10, 10));
    }

    std::shared_ptr<test::FakeMediaCache> cache = std::make_shared<test::FakeMediaCache>();
    MediaViewerServices services;
};

TEST_F(MediaGalleryTest, TwentyOneTilesComeFirstAndTheRestWhenScrolledNearTheEnd) {
    const QStringList colours = {QStringLiteral("#e53935"), QStringLiteral("#43a047"), QStringLiteral("#1e88e5")};
    for (int i = 0; i < 22; i += 2)
        cache->putFile(QStringLiteral("p%1::0").arg(i), photoFile(QStringLiteral("%1.png").arg(i), QColor(colours[i % 3])));
    auto *gallery = open(photoMessages(22));
    for (int i = 0; i < 200 && !gallery->tiles()[20]->hasPicture(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    EXPECT_EQ(gallery->title(), QStringLiteral("Media gallery (22)"));
    EXPECT_EQ(gallery->tiles().size(), 21);
    EXPECT_TRUE(gallery->showsMoreIndicator());
    EXPECT_EQ(gallery->dayHeadings(), QStringList{QStringLiteral("Monday, December 14, 2026")});
    test::saveScreenshot(&root, QStringLiteral("media_gallery"));

    QScrollBar *bar = gallery->scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), MediaGalleryDialog::kLoadMoreWithin);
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
    for (const Message &message : messages) cache->putFile(message.id + QStringLiteral("::0"), photo);
    auto *gallery = open(messages);
    // The pictures are decoded on pool threads, whose pace a count of loop
    // turns cannot follow.
    const auto settle = [](const std::function<bool()> &done) { test::waitUntil(done, std::chrono::seconds(30)); };
    const auto inView = [&](GalleryItem *tile) {
        const QRect view(QPoint(0, gallery->scrollArea()->verticalScrollBar()->value()),
                         gallery->scrollArea()->viewport()->size());
        return tile->geometry().intersects(view);
    };
    const auto viewShowsPictures = [&] {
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
    EXPECT_LE(first->picture().width(), tile.width() * 11 / 10);

    QScrollBar *bar = gallery->scrollArea()->verticalScrollBar();
    while (gallery->tiles().size() < messages.size()) bar->setValue(bar->maximum());
    bar->setValue(bar->maximum());
    settle(viewShowsPictures);
    EXPECT_TRUE(viewShowsPictures());
    const QList<GalleryItem *> tiles = gallery->tiles();
    const auto holding = std::count_if(tiles.begin(), tiles.end(), [](GalleryItem *tile) { return tile->hasPicture(); });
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
    const auto heldOn = [](int i) { return i < 2 ? kMonday.addDays(1) : i < 23 ? kMonday.addSecs(-60 * i) : kMonday.addDays(-1); };
    QList<Message> messages;
    // Two on Tuesday, then Monday's 21 run past the first batch of 21 in
    // the middle of a row, then 4 on Sunday.
    for (int i = 0; i < 27; ++i)
        messages.append(mediaMessage(QStringLiteral("p%1").arg(i), QStringLiteral("https://chat.velorin.app/m/%1.jpg").arg(i),
                                     std::nullopt, heldOn(i)));
    auto *gallery = open(messages);
    QScrollBar *bar = gallery->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_EQ(gallery->tiles().size(), 27);
    EXPECT_EQ(gallery->dayHeadings(),
              (QStringList{QStringLiteral("Tuesday, December 15, 2026"), QStringLiteral("Monday, December 14, 2026"),
                           QStringLiteral("Sunday, December 13, 2026")}));
    const QList<GalleryItem *> tiles = gallery->tiles();
    const QList<QLabel *> headings = gallery->findChildren<QLabel *>(QStringLiteral("mediaGalleryDay"));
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
    EXPECT_EQ(tiles[23]->geometry(),
              QRect(tiles[2]->x(), sunday->y() + tiles[2]->y() - heading(QStringLiteral("Monday"))->y(), side, side));

    // Placed whole at another width and back, every tile stays where it was.
    QList<QRect> places;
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
        tile->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const auto middle = [](const QImage &image) { return QColor(image.pixel(image.width() / 2, image.height() / 2)); };
    const QColor red(QStringLiteral("#e53935"));
    // The picture comes from a pool thread; the entrance ends meanwhile.
    ASSERT_TRUE(test::waitUntil([&] { return middle(shown()) == red; }, std::chrono::seconds(30))) << "the picture never showed";
    const QImage loaded = shown();
    EXPECT_EQ(qAlpha(loaded.pixel(0, 0)), 0) << "the corner is not round";
    EXPECT_EQ(qAlpha(loaded.pixel(loaded.width() - 1, loaded.height() - 1)), 0) << "the corner is not round";
    EXPECT_EQ(QColor(loaded.pixel(loaded.width() / 2, 0)), red) << "the edge was cut";

    tile->setPictureWanted(false);
    const QImage letGo = shown();
    EXPECT_EQ(middle(letGo), QColor::fromRgba(kNearBlack)) << "the picture let go still shows";
    EXPECT_EQ(qAlpha(letGo.pixel(0, 0)), 0);

    tile->setPictureWanted(true);
    EXPECT_TRUE(test::waitUntil([&] { return middle(shown()) == red; }, std::chrono::seconds(30)));
}

TEST_F(MediaGalleryTest, TilesThatFitWithoutScrollingAddNone) {
    root.resize(420, 2400);
    auto *gallery = open(photoMessages(30));
    EXPECT_EQ(gallery->tiles().size(), 21);
    EXPECT_EQ(gallery->scrollArea()->verticalScrollBar()->maximum(), 0);
}

TEST_F(MediaGalleryTest, DaysAreGroupedUnderTheirLongDateInTheUiLanguage) {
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
    EXPECT_EQ(gallery->photoPager()->counterText(), QStringLiteral("2 / 2"));
    test::saveScreenshot(&root, QStringLiteral("media_gallery_pager"));
    // A tap on the photo closes the pager.
    test::click(gallery->photoPager()->page(), QPoint(100, 100));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(gallery->photoPager());

    test::click(gallery->tiles()[0], QPoint(10, 10));
    ASSERT_TRUE(gallery->videoViewer());
    EXPECT_EQ(gallery->videoViewer()->cacheKey(), QStringLiteral("new::v0"));
}

TEST_F(MediaGalleryTest, ALongPressSelectsAndTheCloseButtonOnlyClearsTheSelection) {
    auto *gallery = open(photoMessages(3));
    bool closed = false;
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
    EXPECT_EQ(cache->evictedKeys, (QStringList{QStringLiteral("p2::0"), QStringLiteral("p0::0")}));
    EXPECT_EQ(test::shownNotice(host), QStringLiteral("Deleted 2 files"));
    EXPECT_FALSE(gallery->isSelecting());
    EXPECT_EQ(gallery->tiles().size(), 3);
    // The fake cache keeps its files: the evicted ones are gone from it by hand.
    cache->files.clear();
    cache->downloads.clear();
    gallery->tiles()[0]->reload();
    QCoreApplication::processEvents();
    ASSERT_EQ(cache->downloads.size(), 1);
    EXPECT_EQ(cache->downloads[0].url, QStringLiteral("https://chat.velorin.app/m/0.jpg"));
}

// An eviction that fails ends the deletion there: what came before it is
// gone, and nothing says "deleted" nor clears the selection.
TEST_F(MediaGalleryTest, ADeletionThatFailsForOneFileTellsNothingAndKeepsTheSelection) {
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
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(gallery->tiles()[i]->isSelected()) << i;
}

TEST_F(MediaGalleryTest, CancellingTheQuestionDeletesNothing) {
    auto *gallery = open(photoMessages(2));
    longPress(gallery->tiles()[0]);
    auto deletion = gallery->deleteSelected();
    QCoreApplication::processEvents();
    ASSERT_TRUE(test::pressDialogButton(host, QStringLiteral("Cancel")));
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

TEST_F(MediaGalleryTest, VideoTilesAskTheSharedExtractorForStillsAndHoldNoPlayer) {
    QStringList asked;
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
    EXPECT_EQ(asked, (QStringList{QStringLiteral("a::v0=/cache/a.mp4"),
                                  QStringLiteral("b::v0=https://chat.velorin.app/b.mp4")}));
    EXPECT_TRUE(gallery->tiles()[0]->hasPicture());
    const QList<QObject *> objects = gallery->findChildren<QObject *>();
    EXPECT_TRUE(std::none_of(objects.begin(), objects.end(), [](QObject *object) {
        return QByteArray(object->metaObject()->className()) == "QMediaPlayer";
    }));
}

} // namespace
} // namespace velorin
