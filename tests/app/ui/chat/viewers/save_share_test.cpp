/*
 * Checks which file is handed on and what the user is told when a viewed picture is saved or
 * shared, either directly or through the sheet. The fixture puts fakes and the overlay host into
 * one MediaViewerServices, and a test adjusts these before the call it examines. The calls return
 * tasks: a test waits for one to end, then reads the path the fake recorded and the notice shown
 * in the host. A task of the sheet is waited for only after the sheet was clicked or sent back.
 */
#include "core/config/server_endpoint.h"
#include "core/utils/async_event.h"
#include "core/utils/preferences.h"
#include "data/local/disk_media_cache.h"
#include "support/fakes/fake_media_cache.h"
#include "support/fakes/fake_platform.h"
#include "support/overlay_fixture.h"
#include "support/shown_overlays.h"
#include "support/wait_for.h"
#include "ui/chat/viewers/image_save_share_sheet.h"
#include "ui/components/overlay.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <gtest/gtest.h>

namespace velorin {
namespace {

class SaveShareTest : public test::OverlayFixture {
protected:
    void SetUp() override {
        OverlayFixture::SetUp();
        services.mediaCache = cache;
        services.gallerySaver = saver;
        services.overlays = &host;
    }

    QString file(const QString &name, const QByteArray &bytes) {
        QFile out(tempPath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return out.fileName();
    }

    // Reads the topmost overlay, the last in the host's list, and gives no rows if there is none
    // or it has no content. The tests compare the whole list, so a surplus button or a changed
    // order fails too.
    QStringList sheetRows() {
        QStringList rows;
        QWidget *sheet = host.overlays().isEmpty() ? nullptr : host.overlays().constLast()->content();
        if (!sheet) return rows;
        for (auto *row : sheet->findChildren<QPushButton *>()) rows << row->text().trimmed();
        return rows;
    }

    std::shared_ptr<test::FakeMediaCache> cache = std::make_shared<test::FakeMediaCache>();
    std::shared_ptr<test::FakeGallerySaver> saver = std::make_shared<test::FakeGallerySaver>();
    MediaViewerServices services;
    // A value with a parent: as a member of the derived class it is destroyed before root, so it
    // leaves root's children before root would delete them.
    QWidget asker{&root};
};

TEST_F(SaveShareTest, SavingTellsTheOutcomeAndAnUncachedFileIsStillDownloading) {
    const QString photo = file(QStringLiteral("p.jpg"), "jpeg");
    cache->putFile(QStringLiteral("m::0"), photo);

    test::waitFor(saveImageToGallery(QStringLiteral("m::0"), &asker, services));
    EXPECT_EQ(saver->saved, QStringList{photo});
    EXPECT_EQ(test::shownNotice(host), QStringLiteral("Photo saved to the gallery."));

    saver->error = QStringLiteral("disk full");
    test::waitFor(saveImageToGallery(QStringLiteral("m::0"), &asker, services));
    EXPECT_EQ(test::shownNotice(host), QStringLiteral("Saving failed: disk full"));

    // The first save left its path in the list, which would fail the check for an empty one. The
    // error stays set, so a save that reached the saver would be told as failed.
    saver->saved.clear();
    test::waitFor(saveImageToGallery(QStringLiteral("m::v0"), &asker, services));
    EXPECT_TRUE(saver->saved.isEmpty());
    EXPECT_EQ(test::shownNotice(host), QStringLiteral("The photo is still downloading, please try again in a moment."));
}

TEST_F(SaveShareTest, AnEmptyCachedFileIsStillDownloadingAndItsStaleEntryIsGone) {
    auto preferences = std::make_shared<Preferences>(tempPath(QStringLiteral("prefs.json")));
    const Paths paths(tempPath(QStringLiteral("support")), tempPath(QStringLiteral("tmp")), tempPath(QStringLiteral("cache")));
    auto disk = std::make_shared<DiskMediaCache>(preferences, paths, ServerEndpoint::production());
    const QString empty = file(QStringLiteral("empty.jpg"), QByteArray());
    ASSERT_TRUE(test::waitFor(disk->cacheLocalFile(QStringLiteral("jpg"), QStringLiteral("m::0"), empty)));
    // The entry has to exist first: a key that was never cached gives the same notice, and the
    // last check would then hold with nothing removed.
    ASSERT_TRUE(disk->isCached(QStringLiteral("m::0")));
    services.mediaCache = disk;

    test::waitFor(saveImageToGallery(QStringLiteral("m::0"), &asker, services));
    EXPECT_EQ(test::shownNotice(host), QStringLiteral("The photo is still downloading, please try again in a moment."));
    EXPECT_TRUE(saver->saved.isEmpty());
    EXPECT_FALSE(disk->isCached(QStringLiteral("m::0")));
}

TEST_F(SaveShareTest, ASaveThatEndsAfterTheAskerClosedStillSavesButTellsNothing) {
    const QString photo = file(QStringLiteral("p.jpg"), "jpeg");
    cache->putFile(QStringLiteral("m::0"), photo);
    saver->gate = std::make_shared<AsyncEvent>();
    auto *pager = new QWidget(&root);
    auto save = saveImageToGallery(QStringLiteral("m::0"), pager, services);
    QCoreApplication::processEvents();
    // The gate keeps the save pending while the asker is deleted. Set before the delete, it could
    // let the save end with the asker still there, and the notice would be shown.
    delete pager;
    saver->gate->set();
    test::waitFor(std::move(save));
    EXPECT_EQ(saver->saved, QStringList{photo});
    EXPECT_EQ(test::shownNotice(host), QString());
}

TEST_F(SaveShareTest, TheSheetOffersShareOnlyWhereTheSystemHasAShareDialog) {
    auto sheet = showImageSaveShareSheet(QStringLiteral("m::0"), &asker, services);
    EXPECT_EQ(sheetRows(), QStringList{QStringLiteral("Save to gallery")});
    // Going back closes the sheet without a choice, which lets its task end.
    host.back();
    test::waitFor(std::move(sheet));

    auto share = std::make_shared<test::FakeShareSheet>();
    services.shareSheet = share;
    const QString photo = file(QStringLiteral("p.jpg"), "jpeg");
    cache->putFile(QStringLiteral("m::0"), photo);
    auto withShare = showImageSaveShareSheet(QStringLiteral("m::0"), &asker, services);
    EXPECT_EQ(sheetRows(), (QStringList{QStringLiteral("Save to gallery"), QStringLiteral("Share")}));
    QWidget *content = host.overlays().constLast()->content();
    // The last button is "Share", as the rows compared above show.
    content->findChildren<QPushButton *>().constLast()->click();
    test::waitFor(std::move(withShare));
    // Runs what is still queued when the sheet's task ends, so that the share and a notice it
    // might give are in place before the checks.
    QCoreApplication::processEvents();
    ASSERT_EQ(share->shared.size(), 1);
    EXPECT_EQ(share->shared[0], QStringList{photo});
    EXPECT_EQ(test::shownNotice(host), QString());

    share->error = QStringLiteral("no target");
    test::waitFor(shareImage(QStringLiteral("m::0"), &asker, services));
    EXPECT_EQ(test::shownNotice(host), QStringLiteral("Sharing failed: no target"));
}

TEST_F(SaveShareTest, TheSaveRowClosesTheSheetAndSavesForTheAsker) {
    const QString photo = file(QStringLiteral("p.jpg"), "jpeg");
    cache->putFile(QStringLiteral("m::0"), photo);
    // The strings are replaced before the sheet opens, because both its row and the later notice
    // are expected in Czech.
    services.strings = AppLocalizationsCs();
    auto sheet = showImageSaveShareSheet(QStringLiteral("m::0"), &asker, services);
    EXPECT_EQ(sheetRows(), QStringList{QStringLiteral("Uložit do galerie")});
    // The first button is the save row, the only one here since no share sheet is set.
    host.overlays().constLast()->content()->findChild<QPushButton *>()->click();
    test::waitFor(std::move(sheet));
    QCoreApplication::processEvents();
    EXPECT_EQ(saver->saved, QStringList{photo});
    EXPECT_EQ(test::shownNotice(host), QStringLiteral("Fotka uložena do galerie."));
}

} // namespace
} // namespace velorin
