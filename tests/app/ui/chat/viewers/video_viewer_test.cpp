/*
 * Drives the full screen video viewer as a widget of its own, from choosing a source to closing
 * it. The helper open() builds a viewer from an address and an optional local path, and the tests
 * then look at its player, its ready state and its named child widgets. Most need no playable
 * video, since source, speed and buttons can be checked without one; the layout test writes a real
 * clip and waits until it is loaded. The last test joins the viewer to the save and share
 * functions through the services they have in common.
 */
#include "core/config/server_endpoint.h"
#include "data/services/url_image_loader.h"
#include "support/fakes/fake_media_cache.h"
#include "support/fakes/fake_platform.h"
#include "support/media_module_absent.h"
#include "support/overlay_fixture.h"
#include "support/screenshot.h"
#include "support/shown_overlays.h"
#include "support/video_clip.h"
#include "support/wait_for.h"
#include "ui/chat/media/media_module.h"
#include "ui/chat/viewers/full_screen_video_viewer.h"
#include "ui/chat/viewers/image_save_share_sheet.h"
#include "ui/components/busy_spinner.h"
#include "ui/components/overlay.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMediaPlayer>
#include <QPointer>
#include <QToolButton>
#include <QUrl>
#include <QVideoWidget>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velorin {
namespace {

class VideoViewerTest : public test::OverlayFixture {
protected:
    void SetUp() override {
        OverlayFixture::SetUp();
        services.mediaCache = cache;
        services.images = std::make_shared<UrlImageLoader>(cache, ServerEndpoint::production());
        services.gallerySaver = std::make_shared<test::FakeGallerySaver>();
        services.overlays = &host;
        services.typography = &typo();
    }

    // The viewer becomes a child of root, which deletes it unless a test does so earlier. It is
    // not placed by the overlay host, so it gets the size of root by hand; the geometry checks and
    // screenshots depend on that. Each viewer has the same cache key.
    FullScreenVideoViewer *open(const QString &url, std::optional<QString> localPath) {
        auto *viewer = new FullScreenVideoViewer(url, std::move(localPath), QStringLiteral("m::v0"), services, &root);
        viewer->setGeometry(root.rect());
        viewer->show();
        return viewer;
    }

    std::shared_ptr<test::FakeMediaCache> cache = std::make_shared<test::FakeMediaCache>();
    MediaViewerServices services;
};

TEST_F(VideoViewerTest, ACachedFileIsPlayedAndTheUrlIsNotUsed) {
    // The test writes no file at this path. Only the chosen source is compared, so nothing has to
    // load, and the local path must win although an address is given as well.
    auto *viewer = open(QStringLiteral("https://unreachable.example/v.mp4"), tempPath(QStringLiteral("v.mp4")));
    ASSERT_TRUE(viewer->player());
    EXPECT_EQ(viewer->player()->source(), QUrl::fromLocalFile(tempPath(QStringLiteral("v.mp4"))));
}

TEST_F(VideoViewerTest, OnlyTheConfiguredServerIsStreamedFrom) {
    auto *server = open(QStringLiteral("https://chat.velorin.app/media/v.mp4"), std::nullopt);
    ASSERT_TRUE(server->player());
    EXPECT_EQ(server->player()->source(), QUrl(QStringLiteral("https://chat.velorin.app/media/v.mp4")));

    bool closed = false;
    auto *elsewhere = open(QStringLiteral("https://elsewhere.example/v.mp4"), std::nullopt);
    elsewhere->onClose = [&closed] { closed = true; };
    // For another host no player is made at all, so there is nothing that could request the
    // address, and the viewer stays in its loading state.
    EXPECT_FALSE(elsewhere->player());
    EXPECT_FALSE(elsewhere->isReady());
    test::saveScreenshot(elsewhere, QStringLiteral("video_viewer_loading"));
    // The buttons keep working.
    elsewhere->findChild<QToolButton *>(QStringLiteral("videoClose"))->click();
    EXPECT_TRUE(closed);
}

// The video draws on a window surface of its own, which covers any widget
// over it: the buttons and the controls stand beside it, while it loads and
// while it plays.
TEST_F(VideoViewerTest, ThePlayingVideoLeavesTheButtonsAndTheControlsUncovered) {
    const QString clip = tempPath(QStringLiteral("clip.webm"));
    ASSERT_TRUE(test::writeVideoClip(clip, Qt::yellow));
    auto *viewer = open(QStringLiteral("https://chat.velorin.app/media/v.webm"), clip);
    const auto *video = viewer->findChild<QVideoWidget *>();
    ASSERT_TRUE(video);
    // A missing widget counts as a failure, so a changed object name cannot make the check pass
    // unnoticed. Hidden widgets are skipped, as they cannot be covered. geometry() is relative to
    // the parent, so the comparison relies on these widgets and the video sharing one.
    const auto uncovered = [&] {
        for (const char *name : {"videoClose", "videoSaveShare", "videoControls"}) {
            const auto *widget = viewer->findChild<QWidget *>(QLatin1String(name));
            if (!widget) return false;
            if (widget->isVisibleTo(viewer) && widget->geometry().intersects(video->geometry())) return false;
        }
        return true;
    };
    EXPECT_TRUE(uncovered()) << "while it loads";
    // The clip is loaded by the real player in real time, hence the generous limit. The checks
    // below are about a playing video and mean nothing before it is ready.
    ASSERT_TRUE(test::waitUntil([&] { return viewer->isReady(); }, 10s)) << "the clip did not load";
    EXPECT_TRUE(video->isVisibleTo(viewer));
    EXPECT_TRUE(uncovered()) << "while it plays";
    // A video without any area would intersect nothing and pass the check above trivially.
    EXPECT_FALSE(video->geometry().isEmpty());
}

// A cached file that is no video: the player fails, the viewer never calls
// itself ready, the spinner stays and the buttons keep working.
TEST_F(VideoViewerTest, AFileThatIsNoVideoLeavesTheSpinnerAndTheButtonsWork) {
    auto *viewer = open(QStringLiteral("https://chat.velorin.app/media/v.mp4"),
                        writeTempFile(QStringLiteral("v.mp4"), "this is no video at all"));
    ASSERT_TRUE(viewer->player());
    // Waits for the failure itself: isReady() is also false while a file is still loading, so
    // checking it earlier would prove nothing.
    ASSERT_TRUE(test::waitUntil([&] { return viewer->player()->status() == MediaPlayback::Status::invalid; }));
    EXPECT_FALSE(viewer->isReady());
    const auto *spinner = viewer->findChild<BusySpinner *>();
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isVisibleTo(viewer));
    bool closed = false;
    viewer->onClose = [&closed] { closed = true; };
    viewer->findChild<QToolButton *>(QStringLiteral("videoClose"))->click();
    EXPECT_TRUE(closed);
}

TEST_F(VideoViewerTest, ClosingWhileTheVideoLoadsLeavesNoPlayer) {
    auto *viewer = open(QStringLiteral("https://chat.velorin.app/media/v.mp4"), std::nullopt);
    ASSERT_TRUE(viewer->player());
    // A QPointer turns null when its object is destroyed. Both must be set before the delete,
    // otherwise the final checks would hold for objects that were never there.
    QPointer<QMediaPlayer> player = viewer->findChild<QMediaPlayer *>();
    QPointer<QVideoWidget> video = viewer->findChild<QVideoWidget *>();
    ASSERT_TRUE(player);
    ASSERT_TRUE(video);
    delete viewer;
    EXPECT_FALSE(player);
    EXPECT_FALSE(video);
}

// An installation that lost its media module: the viewer says so where the
// video would be, with no spinner left turning, and closes as ever.
TEST_F(VideoViewerTest, WithoutTheMediaModuleTheViewerSaysVideosCannotBePlayed) {
    // Stands before open(), because the viewer has to be built with the module already absent.
    test::MediaModuleAbsent absent;
    bool closed = false;
    auto *viewer = open(QStringLiteral("https://chat.velorin.app/media/v.mp4"), tempPath(QStringLiteral("v.mp4")));
    viewer->onClose = [&closed] { closed = true; };
    QCoreApplication::processEvents();
    // A local path gives a player in the first test, so its absence here comes from the module and
    // not from the source.
    EXPECT_FALSE(viewer->player());
    const auto *missing = viewer->findChild<QLabel *>(QStringLiteral("videoMissing"));
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->isVisibleTo(viewer));
    EXPECT_EQ(missing->text(), QStringLiteral("Videos cannot be played: a part of the program is missing."));
    // A label can count as visible and still have no size, in which case the message could not be
    // read.
    EXPECT_FALSE(missing->geometry().isEmpty());
    const auto *spinner = viewer->findChild<BusySpinner *>();
    ASSERT_TRUE(spinner);
    EXPECT_FALSE(spinner->isVisibleTo(viewer));
    test::saveScreenshot(viewer, QStringLiteral("video_viewer_without_media_module"));
    viewer->findChild<QToolButton *>(QStringLiteral("videoClose"))->click();
    EXPECT_TRUE(closed);
}

TEST_F(VideoViewerTest, TheSpeedsSetThePlaybackRate) {
    auto *viewer = open(QStringLiteral("https://chat.velorin.app/media/v.mp4"), std::nullopt);
    for (double rate : FullScreenVideoViewer::kSpeeds) {
        // The rate is read back from the player right after it is set, with no wait for the video
        // to load.
        viewer->setSpeed(rate);
        EXPECT_DOUBLE_EQ(viewer->player()->playbackRate(), rate);
    }
    EXPECT_EQ(std::size(FullScreenVideoViewer::kSpeeds), 8u);
    EXPECT_DOUBLE_EQ(FullScreenVideoViewer::kSpeeds[0], 0.25);
    // Index 7 is the last of the eight speeds, so the range runs from a quarter of the normal rate
    // to twice that rate.
    EXPECT_DOUBLE_EQ(FullScreenVideoViewer::kSpeeds[7], 2.0);
}

TEST_F(VideoViewerTest, TheSheetOfAVideoNotCachedSaysItIsStillDownloading) {
    auto *viewer = open(QStringLiteral("https://chat.velorin.app/media/v.mp4"), std::nullopt);
    // Nothing was put into the cache, so the viewer's key finds no file. The notice speaks of a
    // photo for a video too.
    test::waitFor(saveImageToGallery(viewer->cacheKey(), viewer, services));
    EXPECT_EQ(test::shownNotice(host), QStringLiteral("The photo is still downloading, please try again in a moment."));
    auto *save = viewer->findChild<QToolButton *>(QStringLiteral("videoSaveShare"));
    ASSERT_TRUE(save);
    EXPECT_EQ(save->toolTip(), QStringLiteral("Save / share"));
    save->click();
    QCoreApplication::processEvents();
    // The earlier notice may still be among the overlays, so the sheet is searched for rather than
    // expected at a fixed place. The local copy makes begin() and end() belong to the same list.
    const QList<Overlay *> shown = host.overlays();
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                            [](Overlay *overlay) { return overlay->kind() == Overlay::Kind::bottomSheet; }));
}

} // namespace
} // namespace velorin
