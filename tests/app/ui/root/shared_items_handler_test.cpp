/*
 * Hands deliveries of files, texts and links to the handler and looks at the three places where
 * they show: the share state, the number of requests for the main screen, and the notices. The
 * files are real ones in a temporary directory, because the outcome depends on what is found on
 * disk. One handle call is one delivery, and the state it leaves is replaced by the next delivery
 * rather than added to.
 */
#include "ui/root/shared_items_handler.h"

#include "state/share_notifier.h"

#include "support/fakes/fixed_locale.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace velorin {
namespace {

class SharedItemsHandlerTest : public test::TempDirTest {
protected:
    void SetUp() override {
        test::TempDirTest::SetUp();
        SharedItemsHandler::Hooks hooks;
        hooks.showMainScreen = [this] { ++mainScreenShown; };
        hooks.notify = [this](const QString &text) { notices.append(text); };
        // The handler shares its notifier with the tests, which read the result there. The fixed
        // English locale lets a notice be compared word for word on a machine with any language.
        handler = std::make_unique<SharedItemsHandler>(share, hooks,
                                                       std::make_shared<test::FixedLocale>(QLocale(QLocale::English)));
    }

    // Creates a one-byte file and returns its path. The QFile closes when it goes out of scope, so
    // the byte is written out before the handler looks. EXPECT is used because ASSERT works only
    // in functions returning void.
    QString file(const QString &name) {
        const QString path = tempPath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("x");
        return path;
    }

    static SharedItem fileItem(const QString &path) { return {SharedItem::Kind::file, path}; }

    std::shared_ptr<ShareNotifier> share = std::make_shared<ShareNotifier>();
    std::unique_ptr<SharedItemsHandler> handler;
    int mainScreenShown = 0;
    QStringList notices;
};

TEST_F(SharedItemsHandlerTest, ReadableFilesBecomeOneShareAndTheRestIsNamedInANotice) {
    const QString photo = file(QStringLiteral("a.jpg"));
    const QString notes = file(QStringLiteral("notes.pdf"));
    ASSERT_TRUE(QDir().mkpath(tempPath(QStringLiteral("album"))));
    // Usable and unusable items alternate, to show that both groups keep their order. The folder
    // and the missing file end up in a single notice, by name and without their paths.
    handler->handle({fileItem(photo), fileItem(tempPath(QStringLiteral("album"))),
                     fileItem(tempPath(QStringLiteral("gone.mp4"))), fileItem(notes)});
    const auto state = share->state().get();
    EXPECT_TRUE(state.isSharing);
    EXPECT_EQ(state.files, (QStringList{photo, notes}));
    EXPECT_FALSE(state.text.has_value());
    EXPECT_EQ(mainScreenShown, 1);
    EXPECT_EQ(notices, QStringList{QStringLiteral("Not shared (missing, unreadable or a folder): album, gone.mp4")});
}

TEST_F(SharedItemsHandlerTest, NothingReadableSharesNothingButSaysSo) {
    handler->handle({fileItem(tempPath(QStringLiteral("gone.jpg")))});
    EXPECT_FALSE(share->state().get().isSharing);
    // With nothing to share the user stays where they are, and the notice is the only reaction.
    EXPECT_EQ(mainScreenShown, 0);
    EXPECT_EQ(notices.size(), 1);
}

TEST_F(SharedItemsHandlerTest, EachDeliveryIsOneShareAndALaterOneReplacesTheFilesAndTheChosenChats) {
    const QString first = file(QStringLiteral("1.png"));
    const QString second = file(QStringLiteral("2.png"));
    handler->handle({fileItem(first), fileItem(second)});
    // A chat is chosen between the two deliveries, so the empty selection below proves that the
    // second one cleared it.
    share->toggleSelection(QStringLiteral("420700000002"));
    const QString third = file(QStringLiteral("3.png"));
    handler->handle({fileItem(third)});
    const auto state = share->state().get();
    EXPECT_EQ(state.files, QStringList{third});
    EXPECT_TRUE(state.selectedIds.isEmpty());
    EXPECT_EQ(mainScreenShown, 2);
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(SharedItemsHandlerTest, TheLastTextWinsBesideTheFiles) {
    const QString photo = file(QStringLiteral("a.jpg"));
    // A link is stored in the same field as a text, so here it replaces "first". Files are
    // collected apart from that field and are not affected.
    handler->handle({{SharedItem::Kind::text, QStringLiteral("first")},
                     {SharedItem::Kind::url, QStringLiteral("https://example.org")}, fileItem(photo)});
    const auto state = share->state().get();
    EXPECT_EQ(state.text, QStringLiteral("https://example.org"));
    EXPECT_EQ(state.files, QStringList{photo});
}

} // namespace
} // namespace velorin
