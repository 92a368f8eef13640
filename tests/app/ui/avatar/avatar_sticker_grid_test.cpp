/*
 * Exercises the avatar sticker grid as a shown widget over a store backed by preferences in a
 * temporary directory. Each test opens the grid through shown(), whose callbacks note which poses
 * were picked and what the editor was opened with, and compares those notes or the cells' geometry
 * with what is expected. A saved avatar decides between prompt and grid, so tests that need cells
 * either save before opening or save while the widget is open.
 */
#include "ui/avatar/avatar_sticker_grid.h"

#include "core/avatar/avatar_pose.h"
#include "core/avatar/avatar_store.h"
#include "core/utils/preferences.h"
#include "support/screenshot.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <QApplication>
#include <QScrollArea>
#include <gtest/gtest.h>

namespace velorin {
namespace {

class AvatarStickerGridTest : public test::TempDirTest {
protected:
    // Declared before store, whose initialiser uses this pointer; members are initialised in this
    // order.
    std::shared_ptr<Preferences> prefs = std::make_shared<Preferences>(tempPath(QStringLiteral("prefs.json")));
    std::shared_ptr<AvatarStore> store = std::make_shared<AvatarStore>(prefs);
    std::vector<std::optional<AvatarConfig>> editorOpenedWith;
    // Addresses, not copies, so a test can tell that a pick hands over the very element of
    // AvatarPose::all().
    std::vector<const AvatarPose *> picked;

    // 420 × 520 by default; the emoji panel leaves some 220 px under its bar.
    std::unique_ptr<AvatarStickerGrid> shown(QSize size = QSize(420, 520)) {
        AvatarStickerServices services;
        services.store = store;
        services.openEditor = [this](std::optional<AvatarConfig> config) { editorOpenedWith.push_back(config); };
        auto grid = std::make_unique<AvatarStickerGrid>(
            services, [this](const AvatarPose &pose) { picked.push_back(&pose); });
        grid->resize(size);
        test::applyDarkTheme(*grid);
        grid->show();
        QApplication::processEvents();
        return grid;
    }
};

TEST_F(AvatarStickerGridTest, WithoutAnAvatarItPromptsAndASaveShowsTheGrid) {
    auto grid = shown();
    EXPECT_FALSE(grid->showsGrid());
    test::saveScreenshot(grid.get(), QStringLiteral("avatar_sticker_prompt"));
    test::click(grid->createButton(), grid->createButton()->rect().center());
    ASSERT_EQ(editorOpenedWith.size(), 1u);
    EXPECT_FALSE(editorOpenedWith[0]);
    // Saved while the grid is already open: the same widget has to swap the prompt for the cells
    // without being rebuilt.
    test::waitFor(store->save(AvatarConfig().copyWith({.hair = QStringLiteral("curly")})));
    QApplication::processEvents();
    EXPECT_TRUE(grid->showsGrid());
    // Index 23 is the last of 24 cells; past the end cell() gives null.
    EXPECT_NE(grid->cell(23), nullptr);
    EXPECT_EQ(grid->cell(24), nullptr);
    test::saveScreenshot(grid.get(), QStringLiteral("avatar_sticker_grid"));
}

TEST_F(AvatarStickerGridTest, ATapOnACellPicksItsPose) {
    test::waitFor(store->save(AvatarConfig()));
    auto grid = shown();
    const auto &poses = AvatarPose::all();
    // Cell 5 comes twice to show that a repeated tap is reported again rather than toggled off or
    // swallowed.
    for (const int i : {0, 5, 23, 5}) {
        QWidget *cell = grid->cell(i);
        test::click(cell, cell->rect().center());
    }
    ASSERT_EQ(picked.size(), 4u);
    EXPECT_EQ(picked[0], &poses[0]);
    EXPECT_EQ(picked[1], &poses[5]);
    EXPECT_EQ(picked[2], &poses[23]);
    EXPECT_EQ(picked[3], picked[1]);
    test::click(grid->editButton(), grid->editButton()->rect().center());
    ASSERT_EQ(editorOpenedWith.size(), 1u);
    EXPECT_EQ(editorOpenedWith[0], AvatarConfig());
}

TEST_F(AvatarStickerGridTest, CellsAreSquareFourToARowAndTheLastScrollsIntoView) {
    test::waitFor(store->save(AvatarConfig()));
    auto grid = shown(QSize(420, 220));
    for (const int i : {0, 1, 4, 23}) {
        EXPECT_EQ(grid->cell(i)->width(), grid->cell(i)->height()) << i;
        EXPECT_GT(grid->cell(i)->width(), 80) << i;
    }
    EXPECT_EQ(grid->cell(3)->y(), grid->cell(0)->y());
    EXPECT_EQ(grid->cell(4)->x(), grid->cell(0)->x());
    // QRect::bottom() is top + height - 1, so the 1 leads to the first free pixel: a cell at y 0
    // and 90 high ends at 89, and the next row starts at 90 + kGap.
    EXPECT_EQ(grid->cell(4)->y(), grid->cell(0)->geometry().bottom() + 1 + AvatarStickerGrid::kGap);
    EXPECT_EQ(grid->cell(1)->x(), grid->cell(0)->geometry().right() + 1 + AvatarStickerGrid::kGap);
    // The last row lies below the panel's room until the grid scrolls to it.
    QWidget *last = grid->cell(23);
    EXPECT_TRUE(last->visibleRegion().isEmpty());
    auto *area = grid->findChild<QScrollArea *>();
    ASSERT_NE(area, nullptr);
    area->ensureWidgetVisible(last);
    QApplication::processEvents();
    // visibleRegion() is in the cell's own coordinates, so being equal to rect() means that no
    // edge is cut off.
    EXPECT_EQ(last->visibleRegion().boundingRect(), last->rect());
}

} // namespace
} // namespace velorin
