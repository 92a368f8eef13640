/*
 * Exercises the avatar editor as a real widget: tests show it, click its controls or call its
 * methods, and compare the working avatar with the preview, the store and what was sent to the
 * phone. Edits stay in the editor until save(), which writes to the store, sends the avatar and
 * closes with it as the result. Leaving closes with no result, and a failed write keeps the editor
 * open. The last test opens it through an overlay host, where the result arrives as an awaited
 * value.
 */
#include "ui/avatar/avatar_editor_screen.h"

#include "core/avatar/avatar_store.h"
#include "core/avatar/avatar_tables.h"
#include "core/utils/preferences.h"
#include "support/screenshot.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"
#include "ui/avatar/avatar_option_rows.h"
#include "ui/avatar/avatar_pixmap_cache.h"
#include "ui/avatar/avatar_view.h"
#include "ui/components/overlay_host.h"
#include "ui/components/toggle_switch.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace velorin {
namespace {

// Opaque ARGB: red 76, green 110, blue 168. The tile test searches for it with a small tolerance.
constexpr QRgb kHairH12 = 0xFF4C6EA8;

// The store works on the fixture's preferences, so a test can check both the avatar held in memory
// and the key written for it.
class AvatarEditorTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The cache is shared by the whole process; pictures drawn for an earlier test would
        // otherwise still be in it.
        AvatarPixmapCache::shared().clear();
    }

    std::shared_ptr<Preferences> prefs = std::make_shared<Preferences>(tempPath(QStringLiteral("prefs.json")));
    std::shared_ptr<AvatarStore> store = std::make_shared<AvatarStore>(prefs);
    std::vector<AvatarConfig> sent;

    // Takes the store as it is at the time of the call, so a test that replaces it has to do so
    // before shown().
    AvatarEditorServices services() {
        AvatarEditorServices s;
        s.store = store;
        s.sendToPhone = [this](const AvatarConfig &config) { sent.push_back(config); };
        return s;
    }

    // Processes events after show(), since tests read positions and visible regions that are only
    // right once the layout has run. No config means the default avatar.
    std::unique_ptr<AvatarEditorScreen> shown(std::optional<AvatarConfig> config = std::nullopt) {
        auto screen = std::make_unique<AvatarEditorScreen>(std::move(config), services());
        screen->resize(420, 760);
        test::applyDarkTheme(*screen);
        screen->show();
        QApplication::processEvents();
        return screen;
    }

    // Uses EXPECT because GoogleTest's fatal assertions cannot be used in a function that returns
    // a value. A missing widget is reported by name, and null is returned.
    template <typename T>
    static T *named(QWidget *root, const QString &name) {
        auto *widget = root->findChild<T *>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
};

TEST_F(AvatarEditorTest, OpensOnTheDefaultAvatarWithTheFaceTabAndSevenTabs) {
    auto screen = shown();
    EXPECT_EQ(screen->workingConfig(), AvatarConfig());
    EXPECT_EQ(screen->preview()->config(), AvatarConfig());
    EXPECT_EQ(screen->selectedTab(), 0);
    // The order matters, as other tests pick tabs by index: 3 is the hair tab.
    const QStringList labels = {"Obličej", "Oči", "Ústa", "Vlasy", "Doplňky", "Oblečení", "Pozadí"};
    for (int i = 0; i < labels.size(); ++i) {
        auto *chip = named<QAbstractButton>(screen.get(), QStringLiteral("avatarTab%1").arg(i));
        EXPECT_EQ(chip->text(), labels[i]);
        EXPECT_EQ(chip->isChecked(), i == 0);
        EXPECT_FALSE(chip->icon().isNull()) << i;
    }
    // The chips stand whole in their strip, top to bottom.
    auto *first = named<QAbstractButton>(screen.get(), QStringLiteral("avatarTab0"));
    // The visible region shrinks when a parent clips the widget, so equality means nothing of the
    // chip is cut off.
    EXPECT_EQ(first->visibleRegion().boundingRect(), first->rect());
    QStringList captions;
    for (auto *label : screen->rowsPage()->findChildren<QLabel *>()) captions << label->text();
    EXPECT_EQ(captions, QStringList({"Odstín pleti", "Tvar obličeje", "Uši", "Nos", "Vrásky a věk", "Pihy", "Ruměnec"}));
    EXPECT_EQ(named<QLabel>(screen.get(), QStringLiteral("avatarEditorTitle"))->text(), QStringLiteral("Můj avatar"));
    EXPECT_EQ(named<QAbstractButton>(screen.get(), QStringLiteral("randomAvatar"))->toolTip(), QStringLiteral("Náhodný avatar"));
    // Only takes a picture of each tab for looking at; nothing here compares the pictures.
    for (int tab = 0; tab < 7; ++tab) {
        screen->selectTab(tab);
        QApplication::processEvents();
        test::saveScreenshot(screen.get(), QStringLiteral("avatar_editor_tab_%1").arg(tab));
    }
}

TEST_F(AvatarEditorTest, ANewHairColourShowsOnEveryVisibleHairstyleTile) {
    auto screen = shown();
    screen->selectTab(3);
    QApplication::processEvents();
    auto *colors = named<AvatarColorSwatches>(screen->rowsPage(), QStringLiteral("colors_Barva vlasů"));
    auto *strip = named<AvatarShapeStrip>(screen->rowsPage(), QStringLiteral("shapes_Účes"));
    // Indexes count from zero, so 11 is the twelfth swatch.
    test::click(colors, colors->centreOf(11));  // h12, blue
    QApplication::processEvents();
    EXPECT_EQ(screen->workingConfig().hairColor, QStringLiteral("h12"));
    EXPECT_EQ(screen->preview()->config().hairColor, QStringLiteral("h12"));
    // Painted once and then probed pixel by pixel. The image is in device pixels, so positions in
    // the widget are multiplied by the pixel ratio below; at a ratio of 2, x = 30 is read at 60.
    const QImage tiles = strip->grab().toImage();
    const QRect visible = strip->visibleRegion().boundingRect();
    const auto &hair = AvatarTables::get().hair;
    int probed = 0;
    for (int i = 1; i < int(hair.size()); ++i) {
        const QPoint centre = strip->centreOf(i);
        // Tiles whose centre is scrolled out of view are skipped, as the promise is only about
        // visible ones.
        if (!visible.contains(centre)) continue;
        // Somewhere in the badge's top half the hair shows in the new colour.
        bool found = false;
        for (int y = centre.y() - 24; y < centre.y() && !found; ++y)
            for (int x = centre.x() - 20; x < centre.x() + 20 && !found; ++x) {
                const QRgb p = tiles.pixel(x * tiles.devicePixelRatio(), y * tiles.devicePixelRatio());
                // Each channel may be off by up to 5, so red passes from 71 to 81. This allows for
                // blending when the hair is painted.
                found = std::abs(qRed(p) - qRed(kHairH12)) < 6 && std::abs(qGreen(p) - qGreen(kHairH12)) < 6 &&
                        std::abs(qBlue(p) - qBlue(kHairH12)) < 6;
            }
        EXPECT_TRUE(found) << hair[i].id.toStdString();
        ++probed;
    }
    // Keeps the loop from passing without having looked at enough tiles.
    EXPECT_GE(probed, 4);
    // The current hairstyle keeps its accent ring, and a tap picks another.
    test::click(strip, strip->centreOf(11));
    // Picking another hairstyle must leave the colour chosen before in place.
    EXPECT_EQ(screen->workingConfig().hair, QStringLiteral("bob"));
    EXPECT_EQ(screen->workingConfig().hairColor, QStringLiteral("h12"));
}

TEST_F(AvatarEditorTest, TheBlushSwitchChangesOnlyTheBlush) {
    auto screen = shown();
    auto *toggle = named<ToggleSwitch>(screen->rowsPage(), QStringLiteral("blushSwitch"));
    EXPECT_TRUE(toggle->isChecked());
    toggle->click();
    // Compares the whole config, so a switch that also touched any other feature would fail here.
    EXPECT_EQ(screen->workingConfig(), AvatarConfig().copyWith({.blush = false}));
    EXPECT_FALSE(screen->preview()->config().blush);
}

TEST_F(AvatarEditorTest, DiceThenLeaveKeepsTheStoreUnchanged) {
    // The outer optional tells whether closed was emitted at all, the inner one whether an avatar
    // came with it. Leaving must give a filled outer and an empty inner value.
    std::optional<std::optional<AvatarConfig>> result;
    auto screen = shown();
    QObject::connect(screen.get(), &AvatarEditorScreen::closed, [&](auto saved) { result = saved; });
    screen->selectTab(2);
    for (int i = 0; i < 5; ++i) screen->randomize();
    // Rolling the dice changes the avatar but must not throw the user back to the first tab.
    EXPECT_EQ(screen->selectedTab(), 2);
    EXPECT_EQ(screen->preview()->config(), screen->workingConfig());
    screen->leave();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_FALSE(store->config());
    // The store could be empty in memory and still have written something, so the key itself is
    // checked too.
    EXPECT_FALSE(prefs->contains(QStringLiteral("my_avatar")));
    EXPECT_TRUE(sent.empty());
}

TEST_F(AvatarEditorTest, SavingUnchangedStoresNotifiesSendsAndCloses) {
    // Differs from the default, so storing or sending a default avatar by mistake would be
    // noticed.
    const AvatarConfig start = AvatarConfig().copyWith({.hair = QStringLiteral("afro")});
    auto screen = shown(start);
    int notified = 0;
    QObject::connect(store.get(), &AvatarStore::changed, [&] { ++notified; });
    std::optional<std::optional<AvatarConfig>> result;
    QObject::connect(screen.get(), &AvatarEditorScreen::closed, [&](auto saved) { result = saved; });
    // Nothing was edited: saving must not be skipped just because the avatar equals the one it was
    // opened with.
    test::waitFor(screen->save());
    EXPECT_EQ(store->config(), start);
    EXPECT_EQ(notified, 1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], start);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, start);
}

TEST_F(AvatarEditorTest, AFailedWriteKeepsTheEditorOpenAndSendsNothing) {
    // An ordinary file stands where the preferences path needs a directory, so writing
    // blocked/prefs.json cannot succeed.
    QFile blocker(tempPath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    prefs = std::make_shared<Preferences>(tempPath(QStringLiteral("blocked/prefs.json")));
    // The store has to be rebuilt over the new preferences, since the old one still holds the
    // writable ones.
    store = std::make_shared<AvatarStore>(prefs);
    auto screen = shown();
    bool closed = false;
    QObject::connect(screen.get(), &AvatarEditorScreen::closed, [&] { closed = true; });
    test::waitFor(screen->save());
    EXPECT_FALSE(closed);
    EXPECT_TRUE(sent.empty());
    // The button must be usable again after the failure, so the user can retry.
    EXPECT_TRUE(named<QAbstractButton>(screen.get(), QStringLiteral("saveAvatar"))->isEnabled());
}

TEST_F(AvatarEditorTest, OpenedFromADialogItCoversTheWindowAndAnswersOnceGone) {
    QWidget root;
    root.resize(420, 760);
    OverlayHost overlays(&root);
    root.show();
    // The profile editor opens it from a dialog and waits under it.
    overlays.showDialog(new QLabel(QStringLiteral("Můj profil")));
    auto opening = AvatarEditorScreen::open(&overlays, services(), std::nullopt);
    QApplication::processEvents();
    auto *editor = root.findChild<AvatarEditorScreen *>();
    ASSERT_NE(editor, nullptr);
    // childAt gives the topmost child at that point, so it must be the editor or something inside
    // it, not the dialog's label.
    QWidget *inTheMiddle = root.childAt(root.rect().center());
    EXPECT_TRUE(inTheMiddle && (inTheMiddle == editor || editor->isAncestorOf(inTheMiddle)))
        << "the dialog stands over the editor";
    editor->randomize();
    // Copied before saving, because the editor is gone once its answer arrives.
    const AvatarConfig made = editor->workingConfig();
    named<QAbstractButton>(editor, QStringLiteral("saveAvatar"))->click();
    EXPECT_EQ(test::waitFor(std::move(opening)), made);
    EXPECT_EQ(store->config(), made);
    // Only the dialog opened at the start may remain: the editor removes its own overlay and no
    // other.
    EXPECT_EQ(overlays.overlays().size(), 1) << "the editor stayed, or the dialog went with it";

    // Back leaves it without an answer.
    auto leaving = AvatarEditorScreen::open(&overlays, services(), made);
    QApplication::processEvents();
    ASSERT_NE(root.findChild<AvatarEditorScreen *>(), nullptr);
    EXPECT_TRUE(overlays.back());
    // Opened with an avatar this time, yet going back must answer with nothing and not hand back
    // the one passed in.
    EXPECT_EQ(test::waitFor(std::move(leaving)), std::nullopt);
    EXPECT_EQ(overlays.overlays().size(), 1);
}

} // namespace
} // namespace velorin
